// The still-there reminder of a long recording. Every 30 s the recording
// state is read; while it records (not paused) the first round reached and
// not yet fired for this recording fires: its dialog opens with a 60 s
// countdown, the user is told through a system notification and an alert.
// "Continuer" closes the dialog; "Envoyer maintenant" or the countdown
// reaching 0 closes it and saves.

import type { AlertLevel } from "./alerts";
import type { RecordingState } from "./recordingUiStore";

export const STILL_THERE_CHECK_MS = 30_000;
export const STILL_THERE_COUNTDOWN_S = 60;
export const STILL_THERE_ROUNDS = [
  { round: 1, at: 9_000, level: "warning" },
  { round: 2, at: 10_800, level: "critical" },
] as const satisfies readonly { round: number; at: number; level: AlertLevel }[];

export type StillThereRound = (typeof STILL_THERE_ROUNDS)[number]["round"];

export interface StillThereView {
  round: StillThereRound;
  // The recorded seconds when it fired.
  firedAt: number;
  remaining: number;
}

export interface StillThereParts {
  read(): { state: RecordingState; duration: number };
  // A round fired: tell the user (notification and alert).
  announce: (round: StillThereRound, level: AlertLevel, duration: number) => void;
  // The countdown ran out or "Envoyer maintenant".
  save: () => void;
  setInterval?: (run: () => void, ms: number) => unknown;
  clearInterval?: (timer: unknown) => void;
}

export interface StillThere {
  start: () => void;
  stop: () => void;
  // A new recording: the rounds start again and an open dialog closes.
  forget: () => void;
  keepOn: () => void;
  sendNow: () => void;
  view: () => StillThereView | null;
  subscribe: (listener: () => void) => () => void;
  // One check, as the 30 s timer runs it.
  check: () => void;
}

export function createStillThere(parts: StillThereParts): StillThere {
  const every = parts.setInterval ?? ((run: () => void, ms: number) => setInterval(run, ms));
  const clear = parts.clearInterval ?? ((timer: unknown) => clearInterval(timer as ReturnType<typeof setInterval>));
  const fired = new Set<StillThereRound>();
  const listeners = new Set<() => void>();
  let shown: StillThereView | null = null;
  let checker: unknown = null;
  let countdown: unknown = null;

  const publish = () => {
    for (const listener of listeners) listener();
  };
  const stopCountdown = () => {
    if (countdown !== null) clear(countdown);
    countdown = null;
  };
  const close = () => {
    stopCountdown();
    if (shown === null) return;
    shown = null;
    publish();
  };
  const sendNow = () => {
    if (shown === null) return;
    close();
    parts.save();
  };

  const check = () => {
    const { state, duration } = parts.read();
    if (state !== "recording") return;
    const due = STILL_THERE_ROUNDS.find((round) => duration >= round.at && !fired.has(round.round));
    if (!due) return;
    fired.add(due.round);
    stopCountdown();
    shown = { round: due.round, firedAt: duration, remaining: STILL_THERE_COUNTDOWN_S };
    publish();
    parts.announce(due.round, due.level, duration);
    countdown = every(() => {
      if (shown === null) return;
      shown = { ...shown, remaining: Math.max(0, shown.remaining - 1) };
      publish();
      if (shown.remaining === 0) sendNow();
    }, 1_000);
  };

  return {
    start: () => {
      if (checker === null) checker = every(check, STILL_THERE_CHECK_MS);
    },
    stop: () => {
      if (checker !== null) clear(checker);
      checker = null;
      close();
    },
    forget: () => {
      fired.clear();
      close();
    },
    keepOn: close,
    sendNow,
    view: () => shown,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    check,
  };
}
