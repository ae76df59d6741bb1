// The interface's short synthesised sounds (saving, deleting, discarding,
// changing tab), made on the fly with Web Audio: no sound files. They play
// only while the switch of the settings is on and the user does not ask for
// reduced motion; both are read at every call, so a change takes effect at
// once. They play on the page's one sound context (`soundOutput.ts`), which
// runs only while a sound plays. A sound never throws and nothing waits
// for one.

import { playOnContext } from "./soundOutput";

export const SOUND_DESIGN_KEY = "vantrel_sound_design_enabled";
const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

export function isSoundDesignEnabled(): boolean {
  try {
    const stored = localStorage.getItem(SOUND_DESIGN_KEY);
    return stored === null || stored === "true";
  } catch {
    return true;
  }
}

export function setSoundDesignEnabled(enabled: boolean): void {
  try {
    localStorage.setItem(SOUND_DESIGN_KEY, enabled ? "true" : "false");
  } catch {
    // the switch is lost with the storage
  }
}

function prefersReducedMotion(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(REDUCED_MOTION).matches;
  } catch {
    return false;
  }
}

// Whether an interface sound may play now.
export const soundsAllowed = (): boolean => isSoundDesignEnabled() && !prefersReducedMotion();

// One sine voice, times in seconds from the call: its frequency glides
// exponentially from `from` (at `at`) to `to` (at `glideEnd`), optionally
// through a low-pass filter, into a gain that is `peak` at `at` (or rises
// linearly from 0 over `rise`) and falls exponentially to 0.001 at `fallEnd`.
export interface Voice {
  at: number;
  from: number;
  to: number;
  glideEnd: number;
  filter?: { frequency: number; q: number };
  peak: number;
  rise: number;
  fallEnd: number;
  stop: number;
}

export type VoicedSound = "save" | "tab" | "delete" | "discard";

export const VOICES: Record<VoicedSound, readonly Voice[]> = {
  save: [{ at: 0, from: 150, to: 80, glideEnd: 0.05, filter: { frequency: 200, q: 1 }, peak: 0.06, rise: 0, fallEnd: 0.04, stop: 0.06 }],
  tab: [
    { at: 0, from: 600, to: 300, glideEnd: 0.025, filter: { frequency: 800, q: 1.2 }, peak: 0.08, rise: 0.003, fallEnd: 0.035, stop: 0.05 },
    { at: 0, from: 180, to: 100, glideEnd: 0.02, peak: 0.05, rise: 0.002, fallEnd: 0.025, stop: 0.04 },
  ],
  delete: [{ at: 0, from: 300, to: 100, glideEnd: 0.08, filter: { frequency: 400, q: 0.7 }, peak: 0.04, rise: 0, fallEnd: 0.07, stop: 0.1 }],
  discard: [
    { at: 0, from: 500, to: 350, glideEnd: 0.08, filter: { frequency: 600, q: 0.8 }, peak: 0.05, rise: 0, fallEnd: 0.1, stop: 0.12 },
    { at: 0.12, from: 350, to: 200, glideEnd: 0.22, filter: { frequency: 500, q: 0.8 }, peak: 0.05, rise: 0, fallEnd: 0.22, stop: 0.25 },
  ],
};

export function playVoice(audio: AudioContext, voice: Voice, now: number): OscillatorNode {
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = "sine";
  const onset = now + voice.at;
  oscillator.frequency.setValueAtTime(voice.from, now);
  oscillator.frequency.setValueAtTime(voice.from, onset);
  oscillator.frequency.exponentialRampToValueAtTime(voice.to, now + voice.glideEnd);
  if (voice.at > 0) gain.gain.setValueAtTime(0, now);
  if (voice.rise > 0) {
    gain.gain.setValueAtTime(0, onset);
    gain.gain.linearRampToValueAtTime(voice.peak, onset + voice.rise);
  } else {
    gain.gain.setValueAtTime(voice.peak, onset);
  }
  gain.gain.exponentialRampToValueAtTime(0.001, now + voice.fallEnd);
  if (voice.filter) {
    const filter = audio.createBiquadFilter();
    filter.type = "lowpass";
    filter.frequency.setValueAtTime(voice.filter.frequency, now);
    filter.Q.setValueAtTime(voice.filter.q, now);
    oscillator.connect(filter);
    filter.connect(gain);
  } else {
    oscillator.connect(gain);
  }
  gain.connect(audio.destination);
  oscillator.start(now);
  oscillator.stop(now + voice.stop);
  return oscillator;
}

function play(sound: VoicedSound): void {
  try {
    if (!soundsAllowed()) return;
    playOnContext((audio, now, started) => {
      for (const voice of VOICES[sound]) started(playVoice(audio, voice, now));
    });
  } catch {
    // no sound, and nothing else either
  }
}

// The sound each name makes: null for the silent ones.
export const SOUND_OF = {
  click: null,
  toggle: null,
  success: "save",
  tab: "tab",
  pop: null,
  save: "save",
  delete: "delete",
  discard: "discard",
  slide: null,
  warning: null,
  hover: null,
  generate: null,
  softSlide: "tab",
  softTab: "tab",
} as const satisfies Record<string, VoicedSound | null>;

export type UiSoundName = keyof typeof SOUND_OF;

export const uiSounds = Object.fromEntries((Object.entries(SOUND_OF) as [UiSoundName, VoicedSound | null][]).map(([name, sound]) => [name, sound ? () => play(sound) : () => undefined])) as Record<
  UiSoundName,
  () => void
>;
