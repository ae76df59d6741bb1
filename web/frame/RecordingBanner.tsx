// The running recording, shown on every page but the recording page, with
// a way back to it.

import { useLocation, useNavigate } from "react-router";

import { formatRecordingDuration, NoticeBanner, NoticeBannerAction, useRecordingUiStore } from "../recording";
import { useNarrowScreen } from "./narrowScreen";
import { noticeTexts as texts } from "./texts";

const RECORDING_PATHS = new Set(["/", "/record"]);

export default function RecordingBanner() {
  const { isActive, state, duration } = useRecordingUiStore();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const narrow = useNarrowScreen();
  if (!isActive || RECORDING_PATHS.has(pathname)) return null;
  const paused = state === "paused";
  return (
    <div className={paused ? "recording-banner" : "recording-banner recording-banner--live"}>
      <NoticeBanner variant={paused ? "warning" : "action"} dot action={<NoticeBannerAction onClick={() => void navigate("/")}>{texts.showRecording}</NoticeBannerAction>}>
        <span className="recording-banner__line">
          <span className="recording-banner__label">{narrow ? texts.recordingShort : texts.recording}</span>
          <span className="recording-banner__icon">{paused ? <PauseIcon /> : <PlayIcon />}</span>
          <span className="recording-banner__time">{formatRecordingDuration(duration)}</span>
          <span className="recording-banner__state">{paused ? texts.recordingPaused : texts.recordingLive}</span>
        </span>
      </NoticeBanner>
    </div>
  );
}

function PauseIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <rect x="6" y="4" width="4" height="16" rx="1" />
      <rect x="14" y="4" width="4" height="16" rx="1" />
    </svg>
  );
}

function PlayIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <path d="M7 4.5v15a1 1 0 0 0 1.5.86l12-7.5a1 1 0 0 0 0-1.72l-12-7.5A1 1 0 0 0 7 4.5z" />
    </svg>
  );
}
