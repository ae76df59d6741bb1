// The alerts of the still-there reminder: beeps, vibration, a system
// notification while the page is hidden, and a flashing document title.
// Every part fails quietly: an alert that cannot sound still opens its dialog.

import { pageLogger } from "../shell/pageLogger";
import { playOnContext } from "../ui/soundOutput";

export type AlertLevel = "warning" | "critical";

export const ALERT_ICON = "/img/icon.png";
export const ALERT_NOTIFICATION_MS = 8_000;
export const TITLE_FLASH_MS = 1_000;

interface Tone {
  frequency: number;
  at: number;
  peak: number;
  fadeEnd: number;
  stop: number;
}

function playTone(context: AudioContext, now: number, tone: Tone): OscillatorNode {
  const start = now + tone.at;
  const oscillator = context.createOscillator();
  const gain = context.createGain();
  oscillator.type = "sine";
  oscillator.frequency.setValueAtTime(tone.frequency, start);
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(tone.peak, start + 0.02);
  gain.gain.exponentialRampToValueAtTime(0.001, start + tone.fadeEnd);
  oscillator.connect(gain);
  gain.connect(context.destination);
  oscillator.start(start);
  oscillator.stop(start + tone.stop);
  return oscillator;
}

export const WARNING_TONES: readonly Tone[] = [{ frequency: 600, at: 0, peak: 0.15, fadeEnd: 0.15, stop: 0.2 }];
export const CRITICAL_TONES: readonly Tone[] = [0, 0.4, 0.8].map((at) => ({ frequency: 800, at, peak: 0.25, fadeEnd: 0.25, stop: 0.3 }));

function playTones(tones: readonly Tone[]): void {
  playOnContext((context, now, started) => {
    try {
      for (const tone of tones) started(playTone(context, now, tone));
    } catch (error) {
      pageLogger.warn("[alerts] beep failed", error);
    }
  });
}

export const playWarningBeep = (): void => playTones(WARNING_TONES);
export const playCriticalBeep = (): void => playTones(CRITICAL_TONES);

export const STRONG_VIBRATION = [200, 100, 200, 100, 200];

export function vibrate(pattern: number | number[]): void {
  try {
    if (typeof navigator !== "undefined" && typeof navigator.vibrate === "function") navigator.vibrate(pattern);
  } catch {
    // No vibration on this device.
  }
}

const notificationsAllowed = (): boolean => typeof Notification !== "undefined" && Notification.permission === "granted";

// Asks for the permission once, when the user has not decided yet.
export function askNotificationPermission(): void {
  try {
    if (typeof Notification !== "undefined" && Notification.permission === "default") void Notification.requestPermission().catch(() => undefined);
  } catch {
    // Nothing to ask.
  }
}

export interface PageNotice {
  title: string;
  body: string;
  tag: string;
  // Kept until the user acts, else closed after 8 s.
  sticky?: boolean;
}

// A system notification through the web view; null when none could be shown.
export function showPageNotification(notice: PageNotice): Notification | null {
  if (!notificationsAllowed()) return null;
  try {
    const shown = new Notification(notice.title, { body: notice.body, icon: ALERT_ICON, tag: notice.tag, requireInteraction: notice.sticky === true });
    shown.onclick = () => {
      window.focus();
      shown.close();
    };
    if (!notice.sticky) setTimeout(() => shown.close(), ALERT_NOTIFICATION_MS);
    return shown;
  } catch {
    return null;
  }
}

// Alternates the document title with `flash` every second; the returned
// function puts the previous title back.
export function flashTitle(flash: string): () => void {
  const previous = document.title;
  let showingFlash = false;
  const timer = setInterval(() => {
    showingFlash = !showingFlash;
    document.title = showingFlash ? flash : previous;
  }, TITLE_FLASH_MS);
  return () => {
    clearInterval(timer);
    document.title = previous;
  };
}

let stopFlashing: (() => void) | null = null;

export interface Alert {
  level: AlertLevel;
  title: string;
  text: string;
  tag?: string;
}

export function raiseAlert(alert: Alert): void {
  if (alert.level === "critical") {
    playCriticalBeep();
    vibrate(STRONG_VIBRATION);
  } else {
    playWarningBeep();
    vibrate(100);
  }
  if (document.hidden) {
    showPageNotification({ title: alert.title, body: alert.text, tag: alert.tag ?? "vantrel-alert" });
    if (alert.level === "critical") {
      stopFlashing?.();
      stopFlashing = flashTitle(`⚠️ ${alert.title} — Vantrel`);
    }
  }
}

export function stopAlert(): void {
  stopFlashing?.();
  stopFlashing = null;
}
