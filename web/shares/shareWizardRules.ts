// The share wizard's rules: the candidates it offers, the lines it shows and
// the calls that share the chosen meetings or folders, one after another.

import { idText, type FolderRecord, type FolderRole, type Meeting, type ShareRole } from "../data";
import { plural } from "../ui/plural";
import { meetingCountLabel, subFolderCountLabel } from "../folders";
import { relativeTime } from "./shareInbox";
import { wizardTexts as T } from "./texts";

export type WizardKind = "meeting" | "folder";

export const completedMeetings = (meetings: readonly Meeting[]): Meeting[] => meetings.filter((meeting) => meeting.summary_status === "completed");
export const ownFolders = (folders: readonly FolderRecord[]): FolderRecord[] => folders.filter((folder) => folder.is_shared !== true);

export const matchesQuery = (query: string, name: string | null | undefined): boolean => {
  const needle = query.trim().toLowerCase();
  return needle === "" || (name ?? "").toLowerCase().includes(needle);
};

export const meetingName = (meeting: Meeting): string => meeting.title || meeting.name || T.untitled;

// "{time} · {m} min · {n} participant(s)".
export function meetingLine(meeting: Meeting, now: number = Date.now()): string {
  const seconds = [meeting.duration_seconds, meeting.duration, meeting.audio_duration].find((value) => typeof value === "number" && value > 0) ?? 0;
  const people = [meeting.participants, meeting.speakers_count].find((value) => typeof value === "number") ?? 0;
  return [relativeTime(meeting.created_at, now), `${String(Math.floor(seconds / 60))} min`, `${String(people)} ${plural(people, "participant")}`].filter((part) => part !== "").join(" · ");
}

// "{n} réunion(s)", with " · {n} sous-dossier(s)" when some candidates sit in it.
export function folderLine(folder: FolderRecord, candidates: readonly FolderRecord[]): string {
  const meetings = typeof folder.meeting_count === "number" ? folder.meeting_count : Array.isArray(folder.meetings) ? folder.meetings.length : 0;
  const children = candidates.filter((other) => other.parent_id !== null && other.parent_id !== undefined && idText(other.parent_id) === idText(folder.id)).length;
  return children > 0 ? `${meetingCountLabel(meetings)} · ${subFolderCountLabel(children)}` : meetingCountLabel(meetings);
}

export function selectionLabel(kind: WizardKind, count: number): string {
  if (kind === "folder") return `${String(count)} ${count >= 2 ? "dossiers sélectionnés" : "dossier sélectionné"}`;
  return `${String(count)} ${count >= 2 ? "réunions sélectionnées" : "réunion sélectionnée"}`;
}

// What a meeting shared with an organisation allows: exporting only for an editor.
export const organizationPermissions = (role: ShareRole, includeTranscript: boolean) => ({
  can_view: true,
  can_export: role === "editor",
  include_transcript: includeTranscript,
});

export type ShareTarget = { kind: "organization"; organizationId: string } | { kind: "contact"; shareId: string | null };

export interface SharePlan {
  target: ShareTarget;
  kind: WizardKind;
  meetingIds: readonly string[];
  folderIds: readonly string[];
  meetingRole: ShareRole;
  folderRole: FolderRole;
  includeTranscript: boolean;
}

export interface ShareCalls {
  shareMeeting: (meetingId: string, shareId: string, role: ShareRole, includeTranscript: boolean) => Promise<unknown>;
  shareMeetingWithOrganization: (meetingId: string, organizationId: string, permissions: Record<string, unknown>) => Promise<unknown>;
  shareFolder: (folderId: string, shareId: string, role: FolderRole) => Promise<unknown>;
}

// Shares item after item in selection order; null when all went, else the
// text to show. A contact without a share id gets nothing sent.
export async function runShare(plan: SharePlan, calls: ShareCalls): Promise<string | null> {
  const { target } = plan;
  if (target.kind === "organization") {
    try {
      for (const id of plan.meetingIds) await calls.shareMeetingWithOrganization(id, target.organizationId, organizationPermissions(plan.meetingRole, plan.includeTranscript));
      return null;
    } catch {
      return T.organizationFailed;
    }
  }
  const shareId = target.shareId;
  if (shareId === null || shareId === "") return T.notRegistered;
  try {
    if (plan.kind === "folder") for (const id of plan.folderIds) await calls.shareFolder(id, shareId, plan.folderRole);
    else for (const id of plan.meetingIds) await calls.shareMeeting(id, shareId, plan.meetingRole, plan.includeTranscript);
    return null;
  } catch {
    return T.contactFailed;
  }
}
