// "Profil": the contact of the open conversation, opened from its avatar.

import { AdminModal, CloseButtonRow } from "../ui/AskDialog";
import type { Contact } from "../data";
import { VantrelAvatar } from "../ui/VantrelAvatar";
import { relativeTime } from "./shareInbox";
import { sharesTexts as T } from "./texts";

export function ContactProfileCard({ contact, onClose }: { contact: Contact; onClose: () => void }) {
  const name = contact.contact_name || T.user;
  const since = typeof contact.created_at === "string" ? relativeTime(contact.created_at) : "";
  return (
    <AdminModal open title={T.profile} onClose={onClose}>
      <div className="shares-profile">
        <VantrelAvatar name={name} size={72} profilePictureUrl={contact.contact_profile_picture ?? null} userId={contact.contact_user_id ?? null} />
        <strong className="shares-profile-name">{name}</strong>
        {contact.contact_email ? <span className="shares-muted">{contact.contact_email}</span> : null}
        {since !== "" ? <span className="shares-muted">{T.contactSince(since)}</span> : null}
      </div>
      <CloseButtonRow label={T.close} onClose={onClose} />
    </AdminModal>
  );
}
