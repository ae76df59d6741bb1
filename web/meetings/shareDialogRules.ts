// The meeting share dialog's rules: the typed share ids, the contacts'
// search, the role cap and the block on a reader share without summary.

import type { Contact } from "../data";

export type MeetingRole = "reader" | "editor";

// The chips after typing `typed`: added when not blank, not a chip already
// and not a contact already ticked.
export function addChip(chips: readonly string[], selected: readonly string[], typed: string): string[] {
  const id = typed.trim();
  if (id === "" || chips.includes(id) || selected.includes(id)) return [...chips];
  return [...chips, id];
}

export function toggleSelected(selected: readonly string[], shareId: string): string[] {
  return selected.includes(shareId) ? selected.filter((id) => id !== shareId) : [...selected, shareId];
}

export function matchingContacts(contacts: readonly Contact[], query: string): Contact[] {
  const wanted = query.toLowerCase();
  if (wanted === "") return [...contacts];
  return contacts.filter((contact) => (contact.contact_name ?? "").toLowerCase().includes(wanted) || (contact.contact_share_id ?? "").toLowerCase().includes(wanted));
}

// The role actually given: a reader may only share as reader.
export const cappedRole = (role: MeetingRole, highest: MeetingRole): MeetingRole => (highest === "reader" ? "reader" : role);

export const isShareBlocked = (hasSummary: boolean, role: MeetingRole): boolean => !hasSummary && role === "reader";

export function recipients(selected: readonly string[], chips: readonly string[]): string[] {
  return [...selected, ...chips];
}

export function canShare(count: number, sharing: boolean, blocked: boolean): boolean {
  return count > 0 && !sharing && !blocked;
}
