// The audio context behind the page's short sounds (the interface sounds,
// the recording reminder's beeps, the pill's tones). A running context keeps the audio
// thread awake, a few per cent of a core for as long as it runs: it is made
// on the first sound, suspended once the last sound playing has ended, and
// resumed by the next. Nothing here throws.

type AudioContextClass = new () => AudioContext;

function audioContextClass(): AudioContextClass | undefined {
  const scope = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return scope.AudioContext ?? scope.webkitAudioContext;
}

let context: AudioContext | null = null;
let playing = 0;

function ended(audio: AudioContext): void {
  playing = Math.max(0, playing - 1);
  if (playing === 0 && audio.state === "running") audio.suspend().catch(() => undefined);
}

// Plays what `schedule` puts on the context, given its current time; it
// hands each source it starts to `started` (each must stop by itself).
// Answers false when the page has no audio or the schedule failed.
export function playOnContext(schedule: (audio: AudioContext, now: number, started: (source: AudioScheduledSourceNode) => void) => void): boolean {
  try {
    if (!context) {
      const Made = audioContextClass();
      if (!Made) return false;
      context = new Made();
    }
    const audio = context;
    if (audio.state === "suspended") audio.resume().catch(() => undefined);
    schedule(audio, audio.currentTime, (source) => {
      playing += 1;
      source.onended = () => ended(audio);
    });
    return true;
  } catch {
    return false;
  }
}
