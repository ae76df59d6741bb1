// Which meetings get the automatic summary: only those that came from a
// recording made in this session, and only while the user keeps the
// automatic summary on. A stop of the recording page stores the session
// (its time and normalised title) and marks the optimistic meeting; the
// real meeting inherits the mark, or is marked when it belongs to the
// session (same title, or made from 120 s before to 30 min after the stop).
//
// The marks live in memory, mirrored to the session storage after every
// change and read back when the module loads.

import { invoke } from "../platform/bridge";
import { pageLogger } from "../shell/pageLogger";
import type { Meeting } from "./meeting";
import { isOptimisticMeetingId } from "./optimisticMerge";
import { normalizeTitle } from "./titles";

export const ELIGIBLE_KEY = "vantrel-auto-synth-eligible-v1";
export const SESSION_AT_KEY = "vantrel-auto-synth-session-at";
export const SESSION_TITLE_KEY = "vantrel-auto-synth-session-title";
export const SESSION_BEFORE_MS = 120_000;
export const SESSION_AFTER_MS = 30 * 60_000;

const SKIPPED_STATUSES = new Set(["error", "failed", "deleted"]);

export interface AutoSynthesisParts {
  preferences: () => Promise<{ auto_synthese_enabled?: unknown }>;
  storage: () => Storage;
  now: () => number;
}

export const transcriptStatusOf = (meeting: Meeting): string | undefined => meeting.transcript_status ?? meeting.transcription_status;

const createdAtOf = (meeting: Meeting, now: number): number => {
  const time = meeting.created_at ? Date.parse(meeting.created_at) : Number.NaN;
  return Number.isNaN(time) ? now : time;
};

export function createAutoSynthesisEligibility(parts: AutoSynthesisParts) {
  const read = (key: string): string | null => {
    try {
      return parts.storage().getItem(key);
    } catch {
      return null;
    }
  };

  function loadEligible(): Set<string> {
    try {
      const parsed: unknown = JSON.parse(read(ELIGIBLE_KEY) ?? "[]");
      return new Set(Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : []);
    } catch {
      return new Set();
    }
  }

  const eligible = loadEligible();

  function mirror(): void {
    try {
      if (eligible.size === 0) parts.storage().removeItem(ELIGIBLE_KEY);
      else parts.storage().setItem(ELIGIBLE_KEY, JSON.stringify([...eligible]));
    } catch {
      // The marks stay in memory.
    }
  }

  async function enabled(): Promise<boolean> {
    try {
      return (await parts.preferences()).auto_synthese_enabled === true;
    } catch (error) {
      pageLogger.warn("[autoSynthesisEligibility] lecture prefs impossible", error);
      return false;
    }
  }

  function sessionTime(): number | null {
    const text = read(SESSION_AT_KEY);
    if (text === null) return null;
    const time = Number(text);
    return Number.isFinite(time) && time > 0 ? time : null;
  }

  const mark = (id: string) => {
    eligible.add(id);
    mirror();
  };

  const inSessionWindow = (meeting: Meeting, session: number): boolean => {
    const created = createdAtOf(meeting, parts.now());
    return created >= session - SESSION_BEFORE_MS && created <= session + SESSION_AFTER_MS;
  };

  return {
    markAutoSynthesisRecordingSession: async (title: string): Promise<void> => {
      if (!(await enabled())) return;
      try {
        const storage = parts.storage();
        storage.setItem(SESSION_AT_KEY, String(parts.now()));
        if (title.trim()) storage.setItem(SESSION_TITLE_KEY, normalizeTitle(title));
      } catch {
        // Without its record the session marks nothing.
      }
    },

    markOptimisticMeetingForAutoSynthesis: async (id: string): Promise<void> => {
      if (!(await enabled())) return;
      if (sessionTime() !== null) mark(id);
    },

    transferAutoSynthesisEligibility: (from: string, to: string): void => {
      if (from === to || !eligible.has(from)) return;
      eligible.delete(from);
      eligible.add(to);
      mirror();
    },

    // The setting is read last, only for a meeting the session would mark:
    // the follow-up offers every meeting of the list, and each read of the
    // setting is a call to the program.
    maybeMarkMeetingFromRecordingSession: async (meeting: Meeting): Promise<void> => {
      if (!meeting.id || isOptimisticMeetingId(meeting.id)) return;
      const session = sessionTime();
      if (session === null) return;
      if (SKIPPED_STATUSES.has(transcriptStatusOf(meeting) ?? "")) return;
      const title = meeting.title || meeting.name;
      const sessionTitle = read(SESSION_TITLE_KEY);
      const sameTitle = typeof title === "string" && sessionTitle !== null && sessionTitle !== "" && normalizeTitle(title) === sessionTitle;
      if (!sameTitle && !inSessionWindow(meeting, session)) return;
      if (await enabled()) mark(meeting.id);
    },

    isMeetingEligibleForAutoSynthesis: (id: string): boolean => eligible.has(id),

    clearAutoSynthesisEligibility: (id: string): void => {
      if (eligible.delete(id)) mirror();
    },

    // A meeting still being transcribed that was made around the stored
    // session's time.
    isInRecentSessionWindow: (meeting: Meeting): boolean => {
      const session = sessionTime();
      const status = transcriptStatusOf(meeting);
      if (session === null || (status !== "processing" && status !== "pending")) return false;
      return inSessionWindow(meeting, session);
    },
  };
}

export type AutoSynthesisEligibility = ReturnType<typeof createAutoSynthesisEligibility>;

export const autoSynthesisEligibility: AutoSynthesisEligibility = createAutoSynthesisEligibility({
  preferences: () => invoke("get_desktop_preferences"),
  storage: () => sessionStorage,
  now: Date.now,
});

export const {
  markAutoSynthesisRecordingSession,
  markOptimisticMeetingForAutoSynthesis,
  transferAutoSynthesisEligibility,
  maybeMarkMeetingFromRecordingSession,
  isMeetingEligibleForAutoSynthesis,
  clearAutoSynthesisEligibility,
  isInRecentSessionWindow,
} = autoSynthesisEligibility;

// The meetings watchers offer each fetched meeting to the rules.
export const maybeMarkMeetingForAutoSynthesis: (meeting: Meeting) => Promise<void> = maybeMarkMeetingFromRecordingSession;
