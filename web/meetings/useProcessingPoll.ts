// While an own meeting is being transcribed or summarised: the meetings
// read again every 5 s (the first round after 1 s), up to 3 of the working
// ones read one by one, and the pop-ups of a transcription or a summary
// that finished since the last round.

import { useEffect, useRef } from "react";

import { isMeetingEligibleForAutoSynthesis, isOptimisticMeetingId, meetingService, useDataStore, type Meeting } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { isProcessing, titleOf, transcriptStatus } from "./exchangesRules";
import { exchangesTexts as T } from "./texts";

export const POLL_FIRST_MS = 1_000;
export const POLL_EVERY_MS = 5_000;
export const POLL_READS = 3;
export const ANNOUNCED_RESET_MS = 5 * 60_000;

interface Remembered {
  transcript: string;
  summary: string;
}

const working = (status: string | undefined): boolean => status === "processing" || status === "pending";

export interface PollPopups {
  showSuccessPopup(title: string, text?: string): void;
}

// Marks the meeting's summary generation completed (the detail's store).
export type SummaryCompleted = (meetingId: string) => void;

export function useProcessingPoll(popups: PollPopups, summaryCompleted: SummaryCompleted = () => undefined): void {
  const meetings = useDataStore((state) => state.meetings);
  const anyWorking = meetings.some(isProcessing);
  const remembered = useRef(new Map<string, Remembered>());
  const announced = useRef(new Set<string>());
  const skipped = useRef(new Set<string>());
  const latest = useRef({ popups, summaryCompleted });
  // The page is shown: a round's answer is still compared after the poll
  // stopped (the answer that ends the work is the one that stops it).
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  useEffect(() => {
    latest.current = { popups, summaryCompleted };
  });

  const announceTranscript = (meeting: Meeting) => {
    announced.current.add(`t-${meeting.id}`);
    if (meetingService.claimOnce(`transcript-toast-${meeting.id}`)) latest.current.popups.showSuccessPopup(T.transcriptReady, T.isReady(titleOf(meeting)));
  };

  // Announcements from elsewhere in the page (the recording's follow-up).
  useEffect(
    () =>
      meetingService.onTranscriptionComplete((meeting) => {
        const store = useDataStore.getState();
        if (store.getMeetingById(meeting.id)) store.updateMeeting(meeting.id, meeting);
        else store.addMeeting(meeting);
        announceTranscript(meeting);
      }),
    [],
  );

  useEffect(() => {
    const timer = setInterval(() => announced.current.clear(), ANNOUNCED_RESET_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    if (!anyWorking) {
      skipped.current.clear();
      return undefined;
    }
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const compare = (list: readonly Meeting[]) => {
      const before = remembered.current;
      for (const meeting of list) {
        const was = before.get(meeting.id);
        const transcript = transcriptStatus(meeting);
        const summary = meeting.summary_status ?? "";
        const finished = transcript === "completed" && (was ? working(was.transcript) : isMeetingEligibleForAutoSynthesis(meeting.id));
        if (finished && !announced.current.has(`t-${meeting.id}`)) {
          announceTranscript(meeting);
          meetingService.notifyTranscriptionComplete(meeting);
        }
        if (summary === "completed" && was && working(was.summary) && !announced.current.has(`s-${meeting.id}`)) {
          announced.current.add(`s-${meeting.id}`);
          if (meetingService.claimOnce(`summary-toast-${meeting.id}`)) latest.current.popups.showSuccessPopup(T.summaryReady, T.isReady(titleOf(meeting)));
          latest.current.summaryCompleted(meeting.id);
        }
        before.set(meeting.id, { transcript, summary });
      }
    };

    const round = async () => {
      const store = useDataStore.getState();
      const list = await store.fetchMeetings(true);
      if (!shown.current) return;
      const toRead = list.filter((m) => isProcessing(m) && !isOptimisticMeetingId(m.id) && !skipped.current.has(m.id)).slice(0, POLL_READS);
      for (const meeting of toRead) {
        try {
          const record = await meetingService.fetchMeetingRecord(meeting.id, { isPolling: true });
          if (!shown.current) return;
          if (record && transcriptStatus(record) !== "deleted") useDataStore.getState().updateMeeting(meeting.id, record);
          else skipped.current.add(meeting.id);
        } catch (error) {
          skipped.current.add(meeting.id);
          pageLogger.debug("[ExchangesPage] poll read failed:", error);
        }
      }
      compare(useDataStore.getState().meetings);
    };

    const schedule = (ms: number) => {
      timer = setTimeout(() => {
        void round()
          .catch((error: unknown) => pageLogger.warn("[ExchangesPage] poll failed:", error))
          .finally(() => {
            if (!stopped) schedule(POLL_EVERY_MS);
          });
      }, ms);
    };
    compare(useDataStore.getState().meetings);
    schedule(POLL_FIRST_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [anyWorking]);
}
