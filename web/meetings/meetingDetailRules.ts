// The meeting detail's rules that need no component: which tab opens, what
// the viewer may do, the transcript text and its entries, the speakers'
// generic names, the split of an entry and the rows' height estimate.

import type { Meeting, SharePermissions, Template } from "../data";
import type { TranscriptEntry } from "../ui/transcript";
import { sharedTexts } from "../ui/texts";

export type DetailTab = "transcription" | "summary";

type Permissions = Partial<SharePermissions> & Record<string, unknown>;

// A shared meeting's permissions come as an object or as JSON text; an
// absent or unreadable one gives the reader's defaults.
export const DEFAULT_SHARE_PERMISSIONS = {
  can_view: true,
  can_export: true,
  include_transcript: false,
  role: "reader",
  can_edit: false,
  can_share: false,
  can_regenerate: false,
} as const;

export function sharePermissionsOf(meeting: Pick<Meeting, "permissions">): Permissions {
  const raw: unknown = meeting.permissions;
  let value: unknown = raw;
  if (typeof raw === "string") {
    try {
      value = JSON.parse(raw) as unknown;
    } catch {
      value = null;
    }
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return { ...DEFAULT_SHARE_PERMISSIONS };
  return value as Permissions;
}

export function isTranscriptVisible(meeting: Meeting): boolean {
  return meeting.is_shared !== true || sharePermissionsOf(meeting).include_transcript === true;
}

export function shareRoleOf(meeting: Meeting): "reader" | "editor" {
  return sharePermissionsOf(meeting).role === "editor" ? "editor" : "reader";
}

export function mayEdit(meeting: Meeting): boolean {
  if (meeting.is_shared !== true) return true;
  return shareRoleOf(meeting) === "editor" || sharePermissionsOf(meeting).can_edit === true;
}

export const mayRegenerate = (meeting: Meeting): boolean => meeting.is_shared !== true;

export function isOwner(meeting: Meeting, userId: string | number | null | undefined): boolean {
  if (userId === null || userId === undefined) return false;
  const owner = meeting.owner_id ?? meeting.user_id;
  return owner !== undefined && owner !== "" && owner === String(userId);
}

// The highest role the viewer may give when sharing the meeting further.
export const highestShareRole = (meeting: Meeting): "reader" | "editor" => (meeting.is_shared === true ? shareRoleOf(meeting) : "editor");

export const transcriptStatusOf = (meeting: Meeting): string | undefined => meeting.transcript_status ?? meeting.transcription_status;

const TERMINAL = new Set(["completed", "error", "failed", "deleted"]);
const WAITING = new Set(["processing", "pending", "uploaded"]);

export function isTranscriptProcessing(meeting: Meeting, entryCount: number): boolean {
  const status = transcriptStatusOf(meeting) ?? "";
  if (TERMINAL.has(status)) return false;
  return WAITING.has(status) || entryCount === 0;
}

export const hasCompletedSummary = (meeting: Meeting): boolean => meeting.summary_status === "completed" && typeof meeting.summary_text === "string" && meeting.summary_text.trim() !== "";

// The template whose layout a summary export follows: the meeting's own,
// else the default one, else the first; none only without any template.
export function exportTemplateOf<T extends Pick<Template, "id" | "is_default">>(meeting: Pick<Meeting, "template_id">, templates: readonly T[]): T | undefined {
  return templates.find((candidate) => candidate.id === meeting.template_id) ?? templates.find((candidate) => candidate.is_default) ?? templates[0];
}

export function resolveInitialTab(meeting: Meeting, requested?: DetailTab | null): DetailTab {
  if (!isTranscriptVisible(meeting)) return "summary";
  if (requested) return requested;
  return meeting.summary_status === "completed" ? "summary" : "transcription";
}

// ---- transcript text

export function formatTranscriptEntries(entries: readonly Pick<TranscriptEntry, "speaker" | "text">[]): string {
  return entries.map((entry) => `${entry.speaker}: ${entry.text}`).join("\n\n");
}

const SAVED_PIECE = /^([^:\n]+):\s*([\s\S]+)$/;

export function parseSavedTranscript(text: string): TranscriptEntry[] {
  const entries: TranscriptEntry[] = [];
  for (const raw of text.split(/\r?\n[ \t]*\r?\n/)) {
    const piece = raw.trim();
    if (piece === "") continue;
    const spoken = SAVED_PIECE.exec(piece);
    const speaker = spoken ? (spoken[1] ?? "").trim() : sharedTexts.firstSpeaker;
    const said = spoken ? (spoken[2] ?? "").trim() : piece;
    if (said === "") continue;
    entries.push({ speakerId: speaker, speaker, text: said });
  }
  return entries;
}

// ---- speaker names

const GENERIC_NAMES = [
  /^speaker[\s_-]?(?:\d+|[a-z])$/,
  /^speakers?$/,
  /^(?:spk|spkr|person|user|voice|audio|participant)(?:[\s_-]?\d+)?$/,
  /^(?:unknown|intervenant|locuteur|personne|inconnu)(?:[\s_-]?\d*)?$/,
  /^\d+$/,
];

export function isGenericSpeakerName(name: string): boolean {
  const trimmed = name.trim().toLowerCase();
  return trimmed !== "" && GENERIC_NAMES.some((pattern) => pattern.test(trimmed));
}

export const needsSpeakerNames = (entries: readonly Pick<TranscriptEntry, "speaker">[]): boolean => entries.some((entry) => isGenericSpeakerName(entry.speaker));

const NUMBERED = /^(?:speaker|spk|spkr|person|user|voice|audio|unknown)[\s_-]?(\d+)$/i;
const LETTERED = /^(?:speaker[\s_-]?)?([a-z])$/i;

export function genericSpeakerLabel(id: string): string {
  const numbered = NUMBERED.exec(id) ?? /^(\d+)$/.exec(id);
  if (numbered) return `Participant ${String(Number(numbered[1]) + 1)}`;
  const lettered = LETTERED.exec(id);
  if (lettered) return `Participant ${String((lettered[1] ?? "a").toLowerCase().charCodeAt(0) - 96)}`;
  if (id.toLowerCase() === "unknown") return "Intervenant";
  return id;
}

// ---- split

// Where "Scinder ici" cuts: the caret moved to the nearest space, the
// space before it winning a tie (a text without spaces is cut at the caret).
// Null for a caret at the very start, or when no cut leaves two halves.
export function splitAtCaret(text: string, caret: number): [string, string] | null {
  const at = Math.min(caret, text.length);
  if (at <= 0) return null;
  const before = text.lastIndexOf(" ", at - 1);
  const after = text.indexOf(" ", at);
  let cut: number;
  if (before < 0 && after < 0) cut = at;
  else if (before < 0) cut = after;
  else if (after < 0) cut = before;
  else cut = at - before <= after - at ? before : after;
  const head = text.slice(0, cut).trim();
  const tail = text.slice(cut).trim();
  return head && tail ? [head, tail] : null;
}

// ---- rows

export const VIRTUAL_FROM_ENTRIES = 80;
export const VIRTUAL_OVERSCAN = 8;

export interface RowShape {
  index: number;
  entries: readonly Pick<TranscriptEntry, "speakerId">[];
  canEdit: boolean;
  // The row under which the add form is open, if any.
  addFormAfter: number | null;
}

export function estimateRowHeight({ index, entries, canEdit, addFormAfter }: RowShape): number {
  let height = 64;
  const here = entries[index];
  const previous = entries[index - 1];
  const next = entries[index + 1];
  if (index > 0 && previous && here && previous.speakerId !== here.speakerId) height += 40;
  if (canEdit && next && here && next.speakerId !== here.speakerId) height += 48;
  if (addFormAfter === index) height += 160;
  if (addFormAfter === index - 1) height += 40;
  return height;
}

// ---- avatars

export function rollingHash(text: string): number {
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  return hash;
}

export const speakerAvatarUrl = (meetingId: string, rank: number): string => `/avatars/avatar-${String(Math.abs(rollingHash(`${meetingId}-${String(rank)}`)) % 24)}.png`;

export const speakerInitial = (rank: number): string => String.fromCharCode(65 + (rank % 26));

// Text compared without case or accents, for the transcript search.
export const foldForSearch = (text: string): string => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// A folder listing's meeting as the detail takes it.
export interface FolderMeetingEntry {
  meeting_id: string;
  title?: string;
  summary_status?: Meeting["summary_status"];
  date?: string;
  duration_seconds?: number;
}

export function folderMeetingToMeeting(entry: FolderMeetingEntry): Meeting {
  return {
    id: entry.meeting_id,
    title: entry.title,
    name: entry.title,
    summary_status: entry.summary_status,
    created_at: entry.date,
    duration_seconds: entry.duration_seconds,
  };
}
