// The floating pill's tones (start, send, success, delete): a set of its own,
// feeding a master gain of 0.85, switched by the native preference rather
// than by the interface sounds' switch, and not silenced by reduced motion.
// They play on the page's one sound context (`soundOutput.ts`), suspended
// once the last tone ended and resumed by the next. The caller says whether
// the pill's sounds are on; a tone never throws and nothing waits for one.

import { playOnContext } from "./soundOutput";

export type PillTone = "launch" | "send" | "success" | "delete";

// One tone, times in seconds: a sine from `start`, through a low-pass filter
// (Q 0.6) into a gain from 0.0001 up to `peak` at `attack` and down to
// 0.0001 at `duration`; with `glideTo` the frequency reaches it by 85 % of
// the duration. The oscillator stops 50 ms after the duration.
export interface Tone {
  start: number;
  frequency: number;
  glideTo?: number;
  duration: number;
  peak: number;
  cutoff: number;
  attack: number;
}

export const MASTER_GAIN = 0.85;

export const TONES: Record<PillTone, readonly Tone[]> = {
  launch: [
    { start: 0, frequency: 196, duration: 0.4, peak: 0.045, cutoff: 1300, attack: 0.045 },
    { start: 0, frequency: 293.66, duration: 0.42, peak: 0.026, cutoff: 1500, attack: 0.055 },
  ],
  send: [
    { start: 0, frequency: 392, duration: 0.14, peak: 0.045, cutoff: 1800, attack: 0.003 },
    { start: 0.09, frequency: 523.25, duration: 0.2, peak: 0.045, cutoff: 2000, attack: 0.003 },
  ],
  success: [{ start: 0, frequency: 1200, duration: 0.07, peak: 0.026, cutoff: 3000, attack: 0.002 }],
  delete: [{ start: 0, frequency: 210, glideTo: 130, duration: 0.3, peak: 0.05, cutoff: 780, attack: 0.02 }],
};

export function createPillTones(enabled: () => boolean) {
  // The master gain on the sound context, made with the first tone on it.
  let master: { context: AudioContext; gain: GainNode } | null = null;

  function masterOn(context: AudioContext): GainNode {
    if (master?.context === context) return master.gain;
    const gain = context.createGain();
    gain.gain.value = MASTER_GAIN;
    gain.connect(context.destination);
    master = { context, gain };
    return gain;
  }

  function sound(context: AudioContext, output: GainNode, now: number, tone: Tone): OscillatorNode {
    const begin = now + tone.start;
    const oscillator = context.createOscillator();
    const filter = context.createBiquadFilter();
    const gain = context.createGain();
    oscillator.type = "sine";
    oscillator.frequency.setValueAtTime(tone.frequency, begin);
    if (tone.glideTo !== undefined) oscillator.frequency.exponentialRampToValueAtTime(tone.glideTo, begin + tone.duration * 0.85);
    filter.type = "lowpass";
    filter.frequency.setValueAtTime(tone.cutoff, begin);
    filter.Q.setValueAtTime(0.6, begin);
    gain.gain.setValueAtTime(0.0001, begin);
    gain.gain.linearRampToValueAtTime(tone.peak, begin + tone.attack);
    gain.gain.exponentialRampToValueAtTime(0.0001, begin + tone.duration);
    oscillator.connect(filter);
    filter.connect(gain);
    gain.connect(output);
    oscillator.start(begin);
    oscillator.stop(begin + tone.duration + 0.05);
    return oscillator;
  }

  return {
    play(name: PillTone): void {
      try {
        if (!enabled()) return;
        playOnContext((context, now, started) => {
          const output = masterOn(context);
          for (const tone of TONES[name]) started(sound(context, output, now, tone));
        });
      } catch {
        // no tone
      }
    },
  };
}
