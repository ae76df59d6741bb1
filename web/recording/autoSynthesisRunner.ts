// The automatic summary of a meeting recorded in this session, run when
// its transcription completes: at most once per meeting and page life
// (the sync and the root layout's listener may both announce it), only
// with the automatic summary on, and never for a meeting shared with the
// user or one that has or is getting a summary.

import { autoSynthesisEligibility, meetingService, transcriptStatusOf, useDataStore, type AutoSynthesisEligibility, type Meeting, type StopWatching } from "../data";
import { invoke } from "../platform/bridge";
import { pageLogger } from "../shell/pageLogger";
import { recordingTexts as texts } from "./texts";

export interface AutoSynthesisPopups {
  showSuccessPopup(title: string, text: string): void;
  showErrorPopup(title: string, text: string): void;
}

// The summaries being generated, as the meeting detail shows them.
export interface GenerationTracker {
  addGeneration(meetingId: string, title: string): void;
  markCompleted(meetingId: string): void;
  removeGeneration(meetingId: string): void;
}

export interface AutoSynthesisRunnerParts {
  preferences: () => Promise<{ auto_synthese_enabled?: unknown; auto_synthese_template_id?: unknown }>;
  eligibility: Pick<AutoSynthesisEligibility, "isMeetingEligibleForAutoSynthesis" | "clearAutoSynthesisEligibility">;
  updateMeeting: (id: string, patch: Partial<Meeting>) => void;
  generateSummary: (id: string, templateId: string | null, isManual: boolean) => Promise<unknown>;
  watchSummaryStatus: (id: string, onStatus: (status: string, meeting: Meeting) => void) => StopWatching;
  generations?: GenerationTracker;
  setTimeout?: (run: () => void, ms: number) => unknown;
}

export const GENERATION_LINGER_MS = 800;

const noGenerations: GenerationTracker = {
  addGeneration: () => undefined,
  markCompleted: () => undefined,
  removeGeneration: () => undefined,
};

export function createAutoSynthesisRunner(parts: AutoSynthesisRunnerParts) {
  let popups: AutoSynthesisPopups | null = null;
  let generations = parts.generations ?? noGenerations;
  const later = parts.setTimeout ?? ((run: () => void, ms: number) => setTimeout(run, ms));
  const started = new Set<string>();
  const watches = new Map<string, StopWatching>();

  const stopWatch = (id: string) => {
    watches.get(id)?.();
    watches.delete(id);
  };

  async function runAutoSynthesis(meeting: Meeting): Promise<void> {
    const id = meeting.id;
    if (!popups || !id || started.has(id)) return;
    // Claimed before the preferences are read: a second announcement
    // arriving meanwhile finds it taken.
    started.add(id);
    let preferences: Awaited<ReturnType<AutoSynthesisRunnerParts["preferences"]>>;
    try {
      preferences = await parts.preferences();
    } catch (error) {
      started.delete(id);
      pageLogger.warn("[autoSynthesisRunner] lecture prefs impossible", error);
      return;
    }
    const summaryText = typeof meeting.summary_text === "string" ? meeting.summary_text : "";
    const runs =
      preferences.auto_synthese_enabled === true &&
      parts.eligibility.isMeetingEligibleForAutoSynthesis(id) &&
      meeting.is_shared !== true &&
      meeting.summary_status !== "completed" &&
      meeting.summary_status !== "processing" &&
      summaryText.trim() === "" &&
      transcriptStatusOf(meeting) === "completed";
    const shown = popups;
    if (!runs || !shown) {
      started.delete(id);
      return;
    }
    parts.eligibility.clearAutoSynthesisEligibility(id);
    const title = meeting.title || meeting.name || texts.defaultMeetingTitle;
    const templateId = typeof preferences.auto_synthese_template_id === "string" && preferences.auto_synthese_template_id ? preferences.auto_synthese_template_id : null;
    generations.addGeneration(id, title);
    parts.updateMeeting(id, { summary_status: "processing", ...(templateId ? { template_id: templateId } : {}) });
    try {
      await parts.generateSummary(id, templateId, true);
    } catch (error) {
      started.delete(id);
      stopWatch(id);
      generations.removeGeneration(id);
      pageLogger.error("[autoSynthesisRunner] échec déclenchement synthèse", error);
      shown.showErrorPopup(texts.errorTitle, texts.summaryStartFailed(title));
      return;
    }
    stopWatch(id);
    const stop = parts.watchSummaryStatus(id, (status, update) => {
      parts.updateMeeting(id, update);
      if (status === "completed") {
        stopWatch(id);
        generations.markCompleted(id);
        shown.showSuccessPopup(texts.summaryDoneTitle, texts.summaryDone(title));
        later(() => generations.removeGeneration(id), GENERATION_LINGER_MS);
      } else if (status === "error") {
        stopWatch(id);
        generations.removeGeneration(id);
        shown.showErrorPopup(texts.errorTitle, texts.summaryFailed(title));
      }
    });
    watches.set(id, stop);
  }

  return {
    runAutoSynthesis,
    setAutoSynthesisPopups: (next: AutoSynthesisPopups | null): void => {
      popups = next;
    },
    setGenerationTracker: (next: GenerationTracker | null): void => {
      generations = next ?? noGenerations;
    },
    clearAutoSynthesisRuns: (): void => {
      for (const stop of watches.values()) stop();
      watches.clear();
      started.clear();
    },
  };
}

export type AutoSynthesisRunner = ReturnType<typeof createAutoSynthesisRunner>;

export const autoSynthesisRunner: AutoSynthesisRunner = createAutoSynthesisRunner({
  preferences: () => invoke("get_desktop_preferences"),
  eligibility: autoSynthesisEligibility,
  updateMeeting: (id, patch) => useDataStore.getState().updateMeeting(id, patch),
  generateSummary: (id, templateId, isManual) => meetingService.generateSummary(id, templateId, isManual),
  watchSummaryStatus: (id, onStatus) => meetingService.watchSummaryStatus(id, onStatus),
});

export const { runAutoSynthesis, setAutoSynthesisPopups, setGenerationTracker, clearAutoSynthesisRuns } = autoSynthesisRunner;
