// The floating pill's tones (start, send, success, delete): a set of its own,
// with its own audio context feeding a master gain of 0.85, switched by the
// native preference rather than by the interface sounds' switch, and not
// silenced by reduced motion. The caller says whether the pill's sounds are
// on; a tone never throws.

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

type AudioContextClass = new () => AudioContext;

export function createPillTones(enabled: () => boolean) {
  let audio: { context: AudioContext; master: GainNode } | null = null;

  function output() {
    if (audio) return audio;
    const Made = (globalThis as { AudioContext?: AudioContextClass }).AudioContext;
    if (!Made) return null;
    const context = new Made();
    const master = context.createGain();
    master.gain.value = MASTER_GAIN;
    master.connect(context.destination);
    audio = { context, master };
    return audio;
  }

  function sound(context: AudioContext, master: GainNode, tone: Tone): void {
    const begin = context.currentTime + tone.start;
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
    gain.connect(master);
    oscillator.start(begin);
    oscillator.stop(begin + tone.duration + 0.05);
  }

  return {
    async play(name: PillTone): Promise<void> {
      try {
        if (!enabled()) return;
        const made = output();
        if (!made) return;
        if (made.context.state === "suspended") await made.context.resume();
        for (const tone of TONES[name]) sound(made.context, made.master, tone);
      } catch {
        // no tone
      }
    },
  };
}
