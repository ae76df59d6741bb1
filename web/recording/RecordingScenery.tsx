// The recording page's background animation. The Lottie player is fetched
// only once the page has painted (its WebAssembly module never weighs on
// the first route); one player serves the page's life, its speed following
// the recording, and its layer fades in once the first frame is drawn.

import { useEffect, useRef, useState, type CSSProperties } from "react";

import { loadLottiePlayer } from "../ui/lottiePlayer";
import type { VizState } from "./RecordingAudioViz";

export const SCENERY_SRC = "/animations/meeting.json";

export const scenerySpeed = (state: VizState): number => (state === "recording" ? 1 : state === "paused" ? 0.15 : 0.08);
export const sceneryOpacity = (state: VizState): number => (state === "recording" ? 0.85 : state === "paused" ? 0.5 : 0.6);

interface Player {
  setSpeed: (speed: number) => unknown;
  destroy: () => unknown;
}

export function RecordingScenery({ state }: { state: VizState }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const player = useRef<Player | null>(null);
  const speed = useRef(scenerySpeed(state));
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let gone = false;
    let settledLoad = false;
    // After the first paint: two animation frames.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        loadLottiePlayer().then(
          ({ DotLottie }) => {
            const target = canvas.current;
            if (gone || !target) return;
            const created = new DotLottie({ canvas: target, src: SCENERY_SRC, autoplay: true, loop: true, speed: speed.current });
            // A player left while its animation loads ends once the load has
            // settled: ending it sooner aborts the fetch (a console error).
            const settled = (loaded: boolean) => {
              settledLoad = true;
              if (gone) created.destroy();
              else if (loaded) setReady(true);
            };
            created.addEventListener("load", () => settled(true));
            created.addEventListener("loadError", () => settled(false));
            player.current = created;
          },
          () => undefined,
        );
      });
    });
    return () => {
      gone = true;
      cancelAnimationFrame(frame);
      if (settledLoad) void player.current?.destroy();
      player.current = null;
    };
  }, []);

  useEffect(() => {
    speed.current = scenerySpeed(state);
    void player.current?.setSpeed(speed.current);
  }, [state]);

  const style: CSSProperties = { opacity: ready ? sceneryOpacity(state) : 0.45 };
  return (
    <div className="rec-scenery" aria-hidden="true" data-lottie={ready ? "ready" : "loading"}>
      <canvas ref={canvas} width={640} height={400} style={style} />
    </div>
  );
}
