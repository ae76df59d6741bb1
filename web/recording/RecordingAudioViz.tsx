// The live level bars of the recording page and the system-audio chip.
// Readings go into mutable slots and the bars move by direct style changes
// at each animation frame, so the level stream never re-renders the page.

import { useEffect, useRef, useState, type RefObject } from "react";

import { recordingBridge, type AudioLevel } from "./recordingBridge";
import { recordingPageTexts as texts } from "./recordingPageTexts";

export type VizState = "idle" | "recording" | "paused" | "processing";

export const BAR_COUNT = 12;
export const CHIP_BARS = 6;
export const HEARD_THRESHOLD = 0.01;
export const HEARD_HOLD_MS = 2_000;

// The height of bar i of n, in percent of 100 px.
export function barHeight(index: number, count: number, smoothed: number, phase: number): number {
  const k = Math.min(1, smoothed * 3.5);
  const half = count / 2;
  const weight = 0.5 + 0.5 * (1 - Math.abs(index - half) / half);
  const wave = 0.7 + 0.3 * Math.sin(phase - 0.7 * index);
  return Math.max(15, 25 + 75 * k * weight * wave);
}

const scaled = (level: AudioLevel): number => Math.min(1, (level ?? 0) * 8);

interface Props {
  state: VizState;
  // Whether a recording is shown (recording or paused).
  shown: boolean;
  permission: boolean | null;
}

// A row of bars the animation sizes itself, each held by its place in "held".
function LevelBars({ count, className, held }: { count: number; className: string; held: RefObject<(HTMLSpanElement | null)[]> }) {
  return Array.from({ length: count }, (_, index) => (
    <span
      key={index}
      className={className}
      ref={(element) => {
        held.current[index] = element;
      }}
    />
  ));
}

export function RecordingAudioViz({ state, shown, permission }: Props) {
  const bars = useRef<(HTMLSpanElement | null)[]>([]);
  const chipBars = useRef<(HTMLSpanElement | null)[]>([]);
  const mic = useRef(0);
  const system = useRef(0);
  const [heard, setHeard] = useState(false);
  const heardTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The level polling runs while recording.
  useEffect(() => {
    if (state !== "recording") return undefined;
    recordingBridge.startAudioLevelPolling({
      onMicLevel: (level) => {
        mic.current = scaled(level);
      },
      onSystemLevel: (level) => {
        system.current = scaled(level);
        if ((level ?? 0) > HEARD_THRESHOLD) {
          setHeard(true);
          if (heardTimer.current !== null) clearTimeout(heardTimer.current);
          heardTimer.current = setTimeout(() => setHeard(false), HEARD_HOLD_MS);
        }
      },
    });
    return () => {
      recordingBridge.stopAudioLevelPolling();
      if (heardTimer.current !== null) clearTimeout(heardTimer.current);
      heardTimer.current = null;
      mic.current = 0;
      system.current = 0;
    };
  }, [state]);

  useEffect(() => {
    let frame = 0;
    let smoothed = 0;
    let smoothedSystem = 0;
    let phase = 0;
    const draw = () => {
      bars.current.forEach((bar, index) => {
        if (!bar) return;
        if (state === "recording") {
          bar.style.height = `${barHeight(index, BAR_COUNT, smoothed, phase)}px`;
        } else {
          bar.style.height = state === "paused" ? "20px" : "12px";
        }
      });
      chipBars.current.forEach((bar, index) => {
        if (!bar) return;
        const lit = state === "recording" && index < smoothedSystem * CHIP_BARS;
        bar.dataset.lit = lit ? (index < 4 ? "green" : "amber") : "off";
        bar.style.height = `${5 + 1.5 * index + (lit ? smoothedSystem * 8 : 0)}px`;
      });
    };
    const step = () => {
      smoothed += (mic.current - smoothed) * 0.22;
      smoothedSystem += (system.current - smoothedSystem) * 0.22;
      phase += 0.16;
      draw();
      frame = requestAnimationFrame(step);
    };
    if (state === "recording") frame = requestAnimationFrame(step);
    else draw();
    return () => cancelAnimationFrame(frame);
  }, [state]);

  const missing = permission === false;
  const dot = missing ? "missing" : heard || permission === true ? "ok" : "unknown";
  return (
    <div className="rec-viz" data-state={state}>
      <div className="rec-bars" aria-hidden="true">
        <LevelBars count={BAR_COUNT} className="rec-bar" held={bars} />
      </div>
      <div className="rec-chip" data-dot={dot} data-heard={heard}>
        <span className="rec-chip-dot" aria-hidden="true" />
        {shown ? (
          <span className="rec-chip-bars" aria-hidden="true">
            <LevelBars count={CHIP_BARS} className="rec-chip-bar" held={chipBars} />
          </span>
        ) : null}
        <span>{missing ? texts.systemAudioMissing : texts.systemAudio}</span>
      </div>
    </div>
  );
}
