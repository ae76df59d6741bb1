// What the main window's frame runs for the recording: the status poll, the
// meetings follow-up, the transcriptions announced to the automatic
// summary, and the close question. Draws nothing.

import { useEffect } from "react";

import { onTranscriptionComplete } from "../data";
import { clearAutoSynthesisRuns, runAutoSynthesis, setAutoSynthesisPopups } from "./autoSynthesisRunner";
import { useMainWindowClose } from "./mainWindowClose";
import { startRecordingMeetingsSync } from "./meetingsSync";
import { isDesktopShell } from "./recordingBridge";
import { startRecordingStatusPoll } from "./statusPoll";
import type { AutoSynthesisPopups } from "./autoSynthesisRunner";

export interface RecordingSyncProps {
  popups?: AutoSynthesisPopups | null;
}

export default function RecordingSync({ popups = null }: RecordingSyncProps) {
  useMainWindowClose();
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    const stopPoll = startRecordingStatusPoll();
    const stopSync = startRecordingMeetingsSync();
    const stopListening = onTranscriptionComplete((meeting) => void runAutoSynthesis(meeting));
    return () => {
      stopListening();
      stopSync();
      stopPoll();
      clearAutoSynthesisRuns();
    };
  }, []);
  useEffect(() => {
    setAutoSynthesisPopups(popups);
    return () => setAutoSynthesisPopups(null);
  }, [popups]);
  return null;
}
