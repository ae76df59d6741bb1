// A meeting as the page keeps it: the backend's record after normalisation.
// The twin fields (title/name, the two statuses, the three lengths, the
// three speaker counts) always agree once a record went through
// normalizeMeeting.

export type TranscriptStatus = "pending" | "uploaded" | "processing" | "completed" | "error" | "failed" | "deleted";
export type SummaryStatus = "pending" | "processing" | "completed" | "error";

export interface Utterance {
  speaker: string;
  text: string;
}

export interface SharePermissions {
  role: "reader" | "editor";
  include_transcript: boolean;
  can_edit: boolean;
}

export interface Meeting {
  id: string;
  title?: string;
  name?: string;
  user_id?: string;
  owner_id?: string;
  owner_name?: string;
  created_at?: string;
  transcript_status?: TranscriptStatus;
  transcription_status?: TranscriptStatus;
  summary_status?: SummaryStatus;
  transcript_text?: string;
  summary_text?: string;
  utterances?: Utterance[];
  duration_seconds?: number;
  duration?: number;
  audio_duration?: number;
  speakers_count?: number;
  speaker_count?: number;
  participants?: number;
  context?: string;
  template_id?: string;
  is_shared?: boolean;
  role?: string;
  permissions?: SharePermissions;
  user_summary_feedback?: unknown;
  speakers?: { name: string }[];
  error_message?: string;
  // Full transcripts the backend may send: never persisted by the store.
  transcription?: unknown;
  transcript?: unknown;
  [field: string]: unknown;
}

const firstNumber = (...values: unknown[]): number => {
  for (const value of values) if (typeof value === "number" && !Number.isNaN(value)) return value;
  return 0;
};

export function normalizeMeeting(meeting: Meeting): Meeting {
  const copy: Meeting = { ...meeting };
  copy.transcription_status ??= copy.transcript_status;
  copy.transcript_status ??= copy.transcription_status;
  copy.title ??= copy.name;
  copy.name ??= copy.title;
  const length = firstNumber(copy.audio_duration, copy.duration_seconds, copy.duration);
  copy.duration_seconds = copy.duration = copy.audio_duration = length;
  const speakers = firstNumber(copy.speaker_count, copy.speakers_count, copy.participants);
  copy.speakers_count = copy.participants = copy.speaker_count = speakers;
  return copy;
}
