// What the main window's frame runs for the recording: the status poll, the
// meetings follow-up, the transcriptions announced to the automatic
// summary, and the close question. Draws nothing.

import { useEffect } from "react";

import { meetingService, useGenerationStore } from "../data";
import { clearAutoSynthesisRuns, runAutoSynthesis, setAutoSynthesisPopups, setGenerationTracker, type GenerationTracker } from "./autoSynthesisRunner";
import { useMainWindowClose } from "./mainWindowClose";
import { startRecordingMeetingsSync } from "./meetingsSync";
import { isDesktopShell } from "./recordingBridge";
import { startRecordingStatusPoll } from "./statusPoll";
import type { AutoSynthesisPopups } from "./autoSynthesisRunner";

export interface RecordingSyncProps {
  popups?: AutoSynthesisPopups | null;
}

// The automatic summary's generations go where the meeting detail and the
// summary confirmation read them.
const generations: GenerationTracker = {
  addGeneration: (meetingId, title) => useGenerationStore.getState().addGeneration(meetingId, title),
  markCompleted: (meetingId) => useGenerationStore.getState().markCompleted(meetingId),
  removeGeneration: (meetingId) => useGenerationStore.getState().removeGeneration(meetingId),
};

export default function RecordingSync({ popups = null }: RecordingSyncProps) {
  useMainWindowClose();
  useEffect(() => {
    setGenerationTracker(generations);
    return () => setGenerationTracker(null);
  }, []);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    const stopPoll = startRecordingStatusPoll();
    const stopSync = startRecordingMeetingsSync();
    const stopListening = meetingService.onTranscriptionComplete((meeting) => void runAutoSynthesis(meeting));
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
