// The program's reports about a recording and the upload queue, drawn at
// the top right over the content: wake from sleep, end of meeting
// suspected, microphone changed, system audio stopped, session gone,
// recovered recordings; and the warning of a reset queue file as a toast.
// Each toast keeps the last report of its kind and decides alone when to
// show. Nothing of this runs outside the desktop program.

import { useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";

import { invoke, listen } from "../platform/bridge";
import type { EventName } from "../platform/commands";
import { createSingleFlight, desktopStopRecording, isDesktopShell, listOfflineJobs, onQueueUpdated, onSystemAudioDied, useRecordingUiStore, type RecordingHealth } from "../recording";
import { pageLogger } from "../shell/pageLogger";
import { showToast } from "../shell/toasts";
import { pendingSubscription } from "../ui/pendingSubscription";
import { micChange, queueWarning, recoveredDuration, recovery, silentSeconds, sleepDuration, waitsForSignIn, wakeReport, type MicChange, type Recovery, type WakeReport } from "./desktopNoticeRules";
import "./desktopNotices.css";
import { desktopNoticeTexts as texts } from "./texts";

export const NOTICE_TIMES = {
  recoveryReadMs: 1_500,
  queueWarningShownMs: 12_000,
  wakeShownMs: 15_000,
  sessionCheckMs: 5_000,
  meetingEndMs: 30_000,
};

type Tone = "neutral" | "warning" | "danger" | "success";

// A button under a toast's text.
interface ToastAction {
  label: string;
  className: string;
  onClick: () => void;
}

// A toast's two answers: go on to a page, the toast closing first, or later.
function goOrLater(go: string, later: string, close: () => void, visit: () => void): ToastAction[] {
  const goOn = () => {
    close();
    visit();
  };
  return [
    { label: go, className: "desktop-toast__primary", onClick: goOn },
    { label: later, className: "desktop-toast__secondary", onClick: close },
  ];
}

interface ToastFrameProps {
  // The order among the native reports, inside the toasts' layer.
  layer: 1 | 2 | 3;
  tone: Tone;
  icon: ReactNode;
  title: ReactNode;
  children: ReactNode;
  actions?: ToastAction[];
  onClose?: () => void;
  role?: "status" | "alert" | "alertdialog";
  name: string;
}

function ToastFrame({ layer, tone, icon, title, children, actions, onClose, role = "status", name }: ToastFrameProps) {
  const live = role === "status" ? "polite" : "assertive";
  return (
    <div
      className={`desktop-toast desktop-toast--${tone}`}
      style={{ zIndex: layer }}
      role={role}
      aria-live={role === "alertdialog" ? undefined : live}
      aria-label={role === "alertdialog" ? name : undefined}
      data-toast={name}
    >
      <span className="desktop-toast__icon" aria-hidden="true">
        {icon}
      </span>
      <div className="desktop-toast__body">
        <p className="desktop-toast__title">{title}</p>
        <div className="desktop-toast__text">{children}</div>
        {actions ? (
          <div className="desktop-toast__actions">
            {actions.map(({ label, className, onClick }) => (
              <button key={label} type="button" className={className} onClick={onClick}>
                {label}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      {onClose ? (
        <button type="button" className="desktop-toast__close" aria-label={texts.close} onClick={onClose}>
          <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true" focusable="false">
            <path d="M6 6l12 12M18 6L6 18" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
        </button>
      ) : null}
    </div>
  );
}

const glyph = (path: string) => (
  <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d={path} />
  </svg>
);
const ICONS = {
  warning: glyph("M12 3 2 21h20L12 3zM12 10v5M12 18v.5"),
  moon: glyph("M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"),
  mic: glyph("M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM5 11a7 7 0 0 0 14 0M12 18v3"),
  speaker: glyph("M4 9h4l5-4v14l-5-4H4zM17 9l4 6M21 9l-4 6"),
  lock: glyph("M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3"),
  silence: glyph("M12 3v18M6 8v8M18 8v8"),
  check: glyph("M5 12l5 5 9-10"),
};

// A native event through the framework's event service, for as long as the frame lives.
function useNativeEvent(name: EventName, listenFailed: string, consumer: (payload: unknown) => void): void {
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    return pendingSubscription(
      listen(name, ({ payload }) => consumer(payload)),
      (error: unknown) => pageLogger.warn(listenFailed, error),
    );
    // One subscription a mount; the consumer only sets state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

// A stop of the running recording as any other: no token, no title.
async function stopWithoutArguments(failedLog: string): Promise<void> {
  try {
    await invoke("stop_record");
  } catch (error) {
    pageLogger.warn(failedLog, error);
  }
}

function RecoveryToast() {
  const navigate = useNavigate();
  const [shown, setShown] = useState<Recovery | null>(null);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let current = true;
    const timer = setTimeout(() => {
      invoke("take_recovery_summary").then(
        (summary) => {
          if (current) setShown(recovery(summary));
        },
        (error: unknown) => pageLogger.warn(texts.recovery.failedLog, error),
      );
    }, NOTICE_TIMES.recoveryReadMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, []);
  if (!shown) return null;
  const close = () => setShown(null);
  return (
    <ToastFrame
      name="recovery"
      layer={1}
      tone="success"
      icon={ICONS.check}
      title={
        <>
          <span className="desktop-toast__check" aria-hidden="true">
            ✓{" "}
          </span>
          {texts.recovery.title(shown.count)}
        </>
      }
      onClose={close}
      actions={goOrLater(texts.recovery.show, texts.recovery.later, close, () => void navigate("/meetings"))}
    >
      {texts.recovery.text(shown.count, recoveredDuration(shown.durationSecs))}
    </ToastFrame>
  );
}

function useQueueRecovery(): void {
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let current = true;
    invoke("take_queue_load_warning").then(
      (reply) => {
        const warning = queueWarning(reply);
        if (!current || !warning) return;
        pageLogger.warn(texts.queue.restoredLog, warning.backupPath);
        showToast("warning", texts.queue.title, texts.queue.description(warning.message, warning.backupPath), NOTICE_TIMES.queueWarningShownMs);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);
}

function SleepWakeToast() {
  const [wake, setWake] = useState<{ report: WakeReport; serial: number } | null>(null);
  useNativeEvent("system-did-wake", texts.wake.listenFailed, (payload) => {
    pageLogger.info(texts.wake.log, payload);
    const report = wakeReport(payload);
    if (report) setWake((previous) => ({ report, serial: (previous?.serial ?? 0) + 1 }));
  });
  useEffect(() => {
    if (!wake || wake.report.wasRecording) return undefined;
    const serial = wake.serial;
    const timer = setTimeout(() => setWake((now) => (now?.serial === serial ? null : now)), NOTICE_TIMES.wakeShownMs);
    return () => clearTimeout(timer);
  }, [wake]);
  if (!wake) return null;
  const duration = sleepDuration(wake.report.sleepSeconds);
  const close = () => setWake(null);
  if (wake.report.wasRecording) {
    return (
      <ToastFrame name="wake" layer={2} tone="warning" icon={ICONS.warning} role="alert" title={texts.wake.recordingTitle} onClose={close}>
        {texts.wake.recordingBefore}
        <strong>{duration}</strong>
        {texts.wake.recordingAfter}
      </ToastFrame>
    );
  }
  return (
    <ToastFrame name="wake" layer={2} tone="neutral" icon={ICONS.moon} title={texts.wake.idleTitle} onClose={close}>
      {texts.wake.idleText(duration)}
    </ToastFrame>
  );
}

function MicDeviceChangedToast() {
  const active = useRecordingUiStore((state) => state.isActive);
  const [change, setChange] = useState<MicChange | null>(null);
  useNativeEvent("mic-device-changed", texts.mic.listenFailed, (payload) => {
    pageLogger.info(texts.mic.log, payload);
    const next = micChange(payload);
    if (next) setChange(next);
  });
  if (!change) return null;
  const close = () => setChange(null);
  return (
    <ToastFrame
      name="mic-changed"
      layer={2}
      tone="warning"
      icon={ICONS.mic}
      title={texts.mic.title}
      onClose={close}
      actions={[
        { label: texts.mic.ok, className: "desktop-toast__secondary", onClick: close },
        ...(active ? [{ label: texts.mic.stop, className: "desktop-toast__danger", onClick: () => void stopWithoutArguments(texts.mic.stopFailed).then(close) }] : []),
      ]}
    >
      <strong>{change.previous}</strong>
      {texts.mic.unplugged}
      <br />
      {texts.mic.continuesWith}
      <span className="desktop-toast__orange">{change.current}</span>.
    </ToastFrame>
  );
}

function SystemAudioDiedToast() {
  const active = useRecordingUiStore((state) => state.isActive);
  const [health, setHealth] = useState<RecordingHealth | null>(null);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    return pendingSubscription(
      onSystemAudioDied((payload) => {
        pageLogger.error(texts.systemAudio.log, payload);
        setHealth(payload);
      }),
      (error: unknown) => pageLogger.warn(texts.systemAudio.listenFailed, error),
    );
  }, []);
  // Shown only while a recording runs; its end drops the report.
  useEffect(
    () =>
      useRecordingUiStore.subscribe((state) => {
        if (!state.isActive) setHealth(null);
      }),
    [],
  );
  if (!health || !active) return null;
  const close = () => setHealth(null);
  const stop = () => {
    desktopStopRecording().then(close, (error: unknown) => {
      pageLogger.warn(texts.systemAudio.stopFailed, error);
      close();
    });
  };
  return (
    <ToastFrame
      name="system-audio"
      layer={3}
      tone="danger"
      icon={ICONS.speaker}
      role="alertdialog"
      title={texts.systemAudio.title}
      actions={[
        { label: texts.systemAudio.keepMic, className: "desktop-toast__secondary", onClick: close },
        { label: texts.systemAudio.stop, className: "desktop-toast__danger", onClick: stop },
      ]}
    >
      <p>{texts.systemAudio.text(health.stagnant_seconds)}</p>
      {health.last_size_bytes === 0 ? <p className="desktop-toast__red">{texts.systemAudio.neverCaptured}</p> : null}
      <p>{texts.systemAudio.micGoesOn}</p>
    </ToastFrame>
  );
}

function SessionExpiredToast() {
  const navigate = useNavigate();
  const [due, setDue] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let current = true;
    // One listing at a time: list_jobs can wait on the queue's lock through
    // a whole upload run, and every "queue-updated" meanwhile would add one.
    const flight = createSingleFlight(
      listOfflineJobs,
      (jobs) => {
        if (current) setDue(jobs.some(waitsForSignIn));
      },
      (error: unknown) => pageLogger.warn(texts.session.listFailed, error),
    );
    const check = () => void flight.run();
    check();
    const timer = setInterval(check, NOTICE_TIMES.sessionCheckMs);
    const stop = pendingSubscription(onQueueUpdated(check));
    return () => {
      current = false;
      clearInterval(timer);
      stop();
    };
  }, []);
  if (!due || dismissed) return null;
  const dismiss = () => setDismissed(true);
  return (
    <ToastFrame
      name="session"
      layer={3}
      tone="warning"
      icon={ICONS.lock}
      title={texts.session.title}
      onClose={dismiss}
      actions={goOrLater(texts.session.reconnect, texts.session.later, dismiss, () => void navigate("/auth"))}
    >
      {texts.session.text}
      <br />
      <span className="desktop-toast__green">{texts.session.noLoss}</span>
      {texts.session.resumes}
    </ToastFrame>
  );
}

const dismissSuggestion = () => void invoke("dismiss_end_of_meeting_suggestion").catch(() => undefined);

function MeetingEndSuspectedToast() {
  const active = useRecordingUiStore((state) => state.isActive);
  const [silent, setSilent] = useState<{ seconds: number; serial: number } | null>(null);
  useNativeEvent("meeting-end-suspected", texts.meetingEnd.listenFailed, (payload) => {
    pageLogger.info(texts.meetingEnd.log, payload);
    const seconds = silentSeconds(payload);
    if (seconds !== null) setSilent((previous) => ({ seconds, serial: (previous?.serial ?? 0) + 1 }));
  });
  // Each suggestion's timer runs its course, answered or not, and always
  // tells the program that the suggestion is over.
  const serial = silent?.serial ?? 0;
  useEffect(() => {
    if (serial === 0) return undefined;
    const timer = setTimeout(() => {
      setSilent(null);
      dismissSuggestion();
    }, NOTICE_TIMES.meetingEndMs);
    return () => clearTimeout(timer);
  }, [serial]);
  const [answered, setAnswered] = useState(0);
  if (!silent || !active || answered === silent.serial) return null;
  const drop = () => setAnswered(silent.serial);
  const goOn = () => {
    dismissSuggestion();
    drop();
  };
  return (
    <ToastFrame
      name="meeting-end"
      layer={2}
      tone="neutral"
      icon={ICONS.silence}
      title={texts.meetingEnd.title}
      onClose={goOn}
      actions={[
        { label: texts.meetingEnd.stop, className: "desktop-toast__danger", onClick: () => void stopWithoutArguments(texts.meetingEnd.stopFailed).then(drop) },
        { label: texts.meetingEnd.goOn, className: "desktop-toast__secondary", onClick: goOn },
      ]}
    >
      {texts.meetingEnd.before}
      <strong>{`${String(silent.seconds)}s`}</strong>
      {texts.meetingEnd.after}
    </ToastFrame>
  );
}

export default function DesktopEventNotices() {
  useQueueRecovery();
  if (!isDesktopShell()) return null;
  return (
    <div className="desktop-toasts">
      <RecoveryToast />
      <SleepWakeToast />
      <MicDeviceChangedToast />
      <MeetingEndSuspectedToast />
      <SessionExpiredToast />
      <SystemAudioDiedToast />
    </div>
  );
}
