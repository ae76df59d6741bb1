// The index route: the screen from which the user records a meeting. It
// drives the native recording through the flows module, shows the time and
// the live levels, names the recording, hands the saved one to the meetings
// screen, and reminds a user who seems to have left a long recording
// running. Requests of the pill, the tray and the shortcuts drive the same
// flows: the frame hears them on any page and brings this one up.

import { useEffect, useLayoutEffect, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";

import { invoke, listen, type StopListening } from "../platform/bridge";
import type { LayoutContext } from "../shell/routeContext";
import { useRouteContext } from "../shell/routeContext";
import { ConfirmationDialog } from "../ui/ConfirmationDialog";
import { askNotificationPermission, flashTitle, playCriticalBeep, showPageNotification, stopAlert, STRONG_VIBRATION, vibrate } from "./alerts";
import { clearPendingAutoStart, readPendingAutoStart } from "./pendingAutoStart";
import { RecordingAudioViz, type VizState } from "./RecordingAudioViz";
import { DiscardChoice, SaveDialog, StillThereDialog } from "./RecordingDialogs";
import { cancelRecording, finishRecording, pauseRecording, resumeRecording, runRecordingRequest, saveRecording, startRecording } from "./recordingFlows";
import { createRecordingPageModel } from "./recordingPageModel";
import { isDesktopShell } from "./recordingBridge";
import { recordingPageTexts as texts } from "./recordingPageTexts";
import { autoStartStillDue } from "./recordingRules";
import { RecordingScenery } from "./RecordingScenery";
import { formatRecordingDuration, useRecordingUiStore } from "./recordingUiStore";
import { STILL_THERE_COUNTDOWN_S, type StillThereView } from "./stillThere";
import { WINDOW_TRANSITION_END } from "./windowEvents";
import "./recordingPage.css";

export const AUTO_START_DELAY_MS = 300;
export const STILL_THERE_REPEAT_MS = 15_000;
export const PERMISSION_KEY = "vantrel_system_audio_permission";
const PERMISSION_RETRIES = 10;
const PERMISSION_RETRY_MS = 300;

type PageState = "idle" | "recording" | "paused";

interface Microphone {
  deviceId: string;
  label: string;
}

const ignore = () => undefined;

function readStoredPermission(): boolean | null {
  try {
    return localStorage.getItem(PERMISSION_KEY) === "true" ? true : null;
  } catch {
    return null;
  }
}

// Asks the native side; on failure again every 300 ms, at most 10 more times.
async function askSystemPermission(): Promise<boolean> {
  for (let attempt = 0; attempt <= PERMISSION_RETRIES; attempt++) {
    try {
      return (await invoke("has_system_audio_permission")) === true;
    } catch {
      if (attempt < PERMISSION_RETRIES) await new Promise((resolve) => setTimeout(resolve, PERMISSION_RETRY_MS));
    }
  }
  return false;
}

async function listMicrophones(): Promise<Microphone[]> {
  const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((device) => device.kind === "audioinput");
  let names: { name?: unknown }[] = [];
  try {
    const reply = await invoke("list_audio_devices");
    if (Array.isArray(reply)) names = reply as { name?: unknown }[];
  } catch {
    // Labels from the system alone.
  }
  return inputs.map((device, index) => {
    const native = names[index]?.name;
    return {
      deviceId: device.deviceId,
      label: device.label || (typeof native === "string" && native ? native : texts.microphoneFallback(index + 1)),
    };
  });
}

// The selector shows a label without its leading "Microphone ".
const shortLabel = (label: string): string => label.replace(/^Microphone /, "");

function InfoButton() {
  const [open, setOpen] = useState(false);
  return (
    <div className="rec-info">
      <button type="button" className="rec-icon-button" aria-label={texts.info.button} aria-expanded={open} onClick={() => setOpen(!open)}>
        <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
          <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeWidth="2" />
          <path d="M12 11v6M12 7.5v.5" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
        </svg>
      </button>
      {open ? (
        <div className="rec-popover" role="dialog" aria-label={texts.info.heading}>
          <h2>{texts.info.heading}</h2>
          <p>
            <strong>{texts.info.audioTitle}</strong> — {texts.info.audioText}
          </p>
          <p>
            <strong>{texts.info.consentTitle}</strong> — {texts.info.consentText}
          </p>
        </div>
      ) : null}
    </div>
  );
}

export default function ImmersiveRecordingPage() {
  const navigate = useNavigate();
  // The frame's context; absent when the page is drawn on its own.
  const route = useRouteContext() as LayoutContext | undefined;
  const storeState = useRecordingUiStore((state) => state.state);
  const duration = useRecordingUiStore((state) => state.duration);
  const showSaveDialog = useRecordingUiStore((state) => state.showSaveDialog);
  const pendingPillAction = useRecordingUiStore((state) => state.pendingPillAction);

  const [title, setTitle] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [progress, setProgress] = useState(0);
  const [discardOpen, setDiscardOpen] = useState(false);
  const [discarded, setDiscarded] = useState(false);
  const [cover, setCover] = useState(false);
  const [permission, setPermission] = useState<boolean | null>(readStoredPermission);
  const [microphones, setMicrophones] = useState<Microphone[]>([]);
  const [selected, setSelected] = useState<string>("");
  const [micError, setMicError] = useState(false);

  const pageState: PageState = storeState === "recording" || storeState === "paused" ? storeState : "idle";
  const shownState: VizState = storeState;
  const recordingShown = pageState !== "idle";

  // The flows' host, bound to this render's router and frame context.
  const [{ host, stillThere, bind }] = useState(createRecordingPageModel);
  useLayoutEffect(() => {
    bind({ navigate, route, setTitle, setError, setSaving, setProgress, setDiscardOpen, setDiscarded });
  }, [bind, navigate, route]);
  const reminder: StillThereView | null = useSyncExternalStore(stillThere.subscribe, stillThere.view);
  // A recording that ends without the page (the tray, a notice's "Arrêter",
  // the pill) takes its title and its reminders with it: the next one is
  // named afresh.
  useEffect(
    () =>
      useRecordingUiStore.subscribe((next, before) => {
        if (next.state === "idle" && (before.state === "recording" || before.state === "paused")) {
          host.setTitle("");
          host.forgetReminders();
        }
      }),
    [host],
  );
  useEffect(() => {
    stillThere.start();
    askNotificationPermission();
    return () => stillThere.stop();
  }, [stillThere]);

  // While the reminder is open: beeps every 15 s, the title flashing, and a
  // system notification while the page is hidden (one per dialog).
  const reminderOpen = reminder !== null;
  useEffect(() => {
    if (!reminderOpen) return undefined;
    let notified = false;
    const alertNow = () => {
      playCriticalBeep();
      if (document.hidden && !notified) {
        if (typeof Notification !== "undefined" && Notification.permission !== "granted") askNotificationPermission();
        else
          notified =
            showPageNotification({
              title: texts.stillThere.hiddenTitle,
              body: texts.stillThere.hiddenText(STILL_THERE_COUNTDOWN_S),
              tag: "vantrel-still-there",
              sticky: true,
            }) !== null;
      }
    };
    alertNow();
    vibrate(STRONG_VIBRATION);
    const restoreTitle = flashTitle(texts.stillThere.flashTitle);
    const repeat = setInterval(alertNow, STILL_THERE_REPEAT_MS);
    return () => {
      clearInterval(repeat);
      restoreTitle();
      stopAlert();
    };
  }, [reminderOpen]);

  // The native side learns whether a recording is shown (tray menu, close of the window).
  useEffect(() => {
    if (!isDesktopShell()) return;
    const active = (storeState === "recording" || storeState === "paused") && !showSaveDialog;
    void invoke("set_recording_active", { active, paused: storeState === "paused" }).catch(ignore);
  }, [pageState, storeState, showSaveDialog]);

  // A request of the pill, the tray or a shortcut, waiting in the store
  // (the frame puts it there and shows this page).
  useEffect(() => {
    if (pendingPillAction === null) return;
    useRecordingUiStore.getState().setPendingPillAction(null);
    void runRecordingRequest(host, pendingPillAction);
  }, [pendingPillAction, host]);

  // A stored auto-start, when the page opens idle and each time it returns to idle.
  useEffect(() => {
    if (pageState !== "idle" || storeState === "processing") return undefined;
    const entry = readPendingAutoStart();
    if (!entry) return undefined;
    clearPendingAutoStart();
    if (!autoStartStillDue(entry, Date.now())) return undefined;
    const timer = setTimeout(() => void startRecording(host, entry.title), AUTO_START_DELAY_MS);
    return () => clearTimeout(timer);
  }, [pageState, storeState, host]);

  // System-audio permission: at once from storage, then asked, and again at each focus.
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let gone = false;
    const check = () =>
      void askSystemPermission().then((granted) => {
        if (gone) return;
        setPermission(granted);
        try {
          localStorage.setItem(PERMISSION_KEY, String(granted));
        } catch {
          // Asked again next time.
        }
      });
    check();
    window.addEventListener("focus", check);
    return () => {
      gone = true;
      window.removeEventListener("focus", check);
    };
  }, []);

  // The microphone list, rebuilt on each device change.
  useEffect(() => {
    const devices = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
    if (!devices?.enumerateDevices) return undefined;
    let gone = false;
    const rebuild = () =>
      void listMicrophones().then(
        (list) => {
          if (gone) return;
          setMicError(false);
          setMicrophones(list);
          setSelected((current) => (current && list.some((mic) => mic.deviceId === current) ? current : (list[0]?.deviceId ?? "")));
        },
        () => !gone && setMicError(true),
      );
    rebuild();
    devices.addEventListener?.("devicechange", rebuild);
    return () => {
      gone = true;
      devices.removeEventListener?.("devicechange", rebuild);
    };
  }, []);

  // The compact-mode cover.
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    const stops: StopListening[] = [];
    let gone = false;
    const keep = (stop: StopListening) => (gone ? stop() : stops.push(stop));
    void listen("compact-mode-changed", ({ payload }) => payload === false && setCover(true)).then(keep, ignore);
    void listen("main-window-hidden", () => setCover(false)).then(keep, ignore);
    void listen("main-window-shown", () => setCover(false)).then(keep, ignore);
    const uncover = () => setCover(false);
    window.addEventListener(WINDOW_TRANSITION_END, uncover);
    return () => {
      gone = true;
      for (const stop of stops) stop();
      window.removeEventListener(WINDOW_TRANSITION_END, uncover);
    };
  }, []);

  // Leaving the page while a recording is shown asks first.
  useEffect(() => {
    if (!recordingShown) return undefined;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      return texts.leaveWarning;
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [recordingShown]);

  const selectedMic = microphones.find((mic) => mic.deviceId === selected);
  const status = texts.status[shownState];

  return (
    <div className="rec-page" data-state={shownState}>
      <h1 className="rec-visually-hidden">{texts.pageTitle}</h1>
      <RecordingScenery state={shownState} />
      {recordingShown ? <div className={`rec-tint rec-tint-${pageState}`} aria-hidden="true" /> : null}
      <div className="rec-top">
        <InfoButton />
        <label className="rec-mic">
          <span className="rec-visually-hidden">{texts.microphone}</span>
          {micError ? (
            <span className="rec-mic-error">{texts.microphoneUnavailable}</span>
          ) : (
            <select value={selected} disabled={recordingShown || microphones.length === 0} onChange={(event) => setSelected(event.target.value)}>
              {microphones.map((mic) => (
                <option key={mic.deviceId} value={mic.deviceId}>
                  {shortLabel(mic.label)}
                </option>
              ))}
              {microphones.length === 0 ? <option value="">{selectedMic?.label ?? texts.microphone}</option> : null}
            </select>
          )}
        </label>
      </div>

      <section className="rec-centre">
        <p className="rec-status" role="status">
          {status}
        </p>
        <p className={pageState === "paused" ? "rec-timer rec-timer-paused" : "rec-timer"} aria-label={texts.timerLabel}>
          {formatRecordingDuration(duration)}
        </p>
        <RecordingAudioViz state={shownState} shown={recordingShown} permission={permission} />
        <div className="rec-controls">
          {shownState === "idle" ? (
            <button type="button" className="rec-record" onClick={() => void startRecording(host)}>
              <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
                <rect x="9" y="3" width="6" height="11" rx="3" fill="currentColor" />
                <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
              </svg>
              {texts.record}
            </button>
          ) : null}
          {shownState === "recording" ? (
            <button type="button" className="rec-round" onClick={pauseRecording}>
              {texts.pause}
            </button>
          ) : null}
          {shownState === "paused" ? (
            <button type="button" className="rec-round" onClick={resumeRecording}>
              {texts.resume}
            </button>
          ) : null}
          {shownState === "recording" || shownState === "paused" ? (
            <button type="button" className="rec-finish" onClick={() => finishRecording(host)}>
              {texts.finish}
            </button>
          ) : null}
        </div>
      </section>

      {recordingShown ? (
        <div className={`rec-badge rec-badge-${pageState}`}>
          <span className="rec-badge-dot" aria-hidden="true" />
          {pageState === "recording" ? texts.rec : texts.pausedBadge} <span>{formatRecordingDuration(duration)}</span>
        </div>
      ) : null}

      {error ? (
        <div className="rec-error" role="alert">
          <p>{error}</p>
          <button type="button" aria-label={texts.closeError} onClick={() => setError(null)}>
            ×
          </button>
        </div>
      ) : null}

      {showSaveDialog && !discardOpen ? (
        <SaveDialog duration={duration} title={title} saving={saving} progress={progress} onTitle={host.setTitle} onSave={() => void saveRecording(host)} onCancel={() => setDiscardOpen(true)} />
      ) : null}
      {discardOpen ? (
        <DiscardChoice
          onResume={() => {
            setDiscardOpen(false);
            useRecordingUiStore.getState().setShowSaveDialog(false);
            resumeRecording();
          }}
          onDelete={() => void cancelRecording(host)}
          onBack={() => setDiscardOpen(false)}
        />
      ) : null}
      {reminder ? <StillThereDialog view={reminder} onKeepOn={stillThere.keepOn} onSendNow={stillThere.sendNow} /> : null}
      <ConfirmationDialog open={discarded} variant="warning" title={texts.discard.doneTitle} description={texts.discard.doneText} onClose={() => setDiscarded(false)} />
      {cover ? <div className="rec-cover" aria-hidden="true" /> : null}
    </div>
  );
}
