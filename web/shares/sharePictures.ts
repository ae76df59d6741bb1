// The pictures "Mes partages" will show: the contacts', the history's, the
// organisations' logos and their loaded members', each address once, so
// that they are fetched before the rows that show them are drawn.

import { getOrganizationLogoUrl, type Contact, type Organization, type OrganizationMember, type ShareHistoryItem } from "../data";

export interface PictureSources {
  contacts: readonly Contact[];
  history: readonly ShareHistoryItem[];
  organizations: readonly Organization[];
  members: Readonly<Record<string, readonly OrganizationMember[]>>;
}

const text = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value : null);

// The addresses as the backend names them (`picture` makes a shown address
// of a profile picture), duplicates removed.
export function sharePictureAddresses(sources: PictureSources, picture: (address: string) => string | null): string[] {
  const found = new Set<string>();
  const add = (address: string | null) => {
    if (address !== null && address !== "") found.add(address);
  };
  const person = (record: { contact_profile_picture?: unknown; profile_picture_url?: unknown }) => {
    const address = text(record.contact_profile_picture) ?? text(record.profile_picture_url);
    if (address !== null) add(picture(address));
  };
  sources.contacts.forEach(person);
  sources.history.forEach(person);
  for (const organization of sources.organizations) add(getOrganizationLogoUrl(organization.logo_url));
  for (const listed of Object.values(sources.members)) {
    for (const member of listed) {
      const address = text(member.user_profile_picture_url);
      if (address !== null) add(picture(address));
    }
  }
  return [...found];
}
