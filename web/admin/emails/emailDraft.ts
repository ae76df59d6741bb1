// The e-mail an administrator is writing in the "Emails" sub-tab: who it
// goes to, how it is written, and what is checked before it is sent. Kept
// in one store so it stays while the back office is open.

import { create } from "zustand";

import type { FilteredUser, UserFilters } from "./emailsService";

export type RecipientMode = "individual" | "group";
export type WritingMode = "free" | "stored";
export type InsertTarget = "subject" | "html" | "text";

export interface StoredFields {
  name: string;
  description: string;
  subject: string;
  html: string;
  text: string;
}

export interface EmailDraftState {
  recipientMode: RecipientMode;
  recipient: string;
  selected: ReadonlySet<string>;
  filters: UserFilters;
  // The users the filters found; null while no filter is set.
  filtered: FilteredUser[] | null;
  writingMode: WritingMode;
  subject: string;
  content: string;
  templateId: string;
  stored: StoredFields;
  target: InsertTarget;
  preview: { subject: string; html: string } | null;
}

export const EMPTY_STORED: StoredFields = { name: "", description: "", subject: "", html: "", text: "" };

export const INITIAL_DRAFT: EmailDraftState = {
  recipientMode: "individual",
  recipient: "",
  selected: new Set(),
  filters: { order_by: "name" },
  filtered: null,
  writingMode: "free",
  subject: "",
  content: "",
  templateId: "",
  stored: EMPTY_STORED,
  target: "html",
  preview: null,
};

export const useEmailDraft = create<EmailDraftState & { set: (change: Partial<EmailDraftState>) => void; reset: () => void }>((set) => ({
  ...INITIAL_DRAFT,
  set: (change) => set(change),
  reset: () => set(INITIAL_DRAFT),
}));

// A filter other than the sort is set.
export const filtering = (filters: UserFilters): boolean => Boolean(filters.organization_id || filters.meeting_activity || filters.onboarding_status);

// The first problem that stops the sending, in the order they are checked.
export function sendingProblem(
  draft: EmailDraftState,
  texts: Record<"recipientRequired" | "selectRecipients" | "selectTemplate" | "templateIncomplete" | "fillSubject" | "fillContent", string>,
): string | null {
  if (draft.recipientMode === "individual" && !draft.recipient) return texts.recipientRequired;
  if (draft.recipientMode === "group" && draft.selected.size === 0) return texts.selectRecipients;
  if (draft.writingMode === "stored") {
    if (!draft.templateId) return texts.selectTemplate;
    if (!draft.stored.subject.trim() || !draft.stored.html.trim()) return texts.templateIncomplete;
    return null;
  }
  if (!draft.subject.trim()) return texts.fillSubject;
  if (!draft.content.trim()) return texts.fillContent;
  return null;
}

const escapeHtml = (text: string): string => text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");

// The free message as the preview shows it: its text, escaped, in a plain
// e-mail layout.
export function freePreviewHtml(content: string): string {
  const body = escapeHtml(content).replaceAll("\n", "<br>");
  return `<!doctype html><html><body style="margin:0;background:#f3f4f6;font-family:Arial,sans-serif"><div style="max-width:600px;margin:24px auto;background:#ffffff;border-radius:12px;padding:24px;color:#111827;line-height:1.5">${body}</div></body></html>`;
}
