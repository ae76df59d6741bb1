// The recording page's background animation. It plays only while a
// recording is shown: at rest the page draws nothing that moves, so an idle
// window costs no processor (on a machine without a GPU the player's frames
// kept nearly two cores busy). The Lottie player is fetched the first time a
// recording shows, once the page has painted; one player then serves the
// page's life, its speed following the recording, paused while the window
// is hidden and while nothing records (its last frame stays as a still
// picture), and its layer fades in once the first frame is drawn.

import { useEffect, useRef, useState, type CSSProperties } from "react";

import { loadLottiePlayer } from "../ui/lottiePlayer";
import type { VizState } from "./RecordingAudioViz";

export const SCENERY_SRC = "/animations/meeting.json";

export const scenerySpeed = (state: VizState): number => (state === "recording" ? 1 : state === "paused" ? 0.15 : 0.08);
export const sceneryOpacity = (state: VizState): number => (state === "recording" ? 0.85 : state === "paused" ? 0.5 : 0.6);
// The animation moves only while a recording is shown.
export const sceneryPlays = (state: VizState): boolean => state === "recording" || state === "paused";

interface Player {
  setSpeed: (speed: number) => unknown;
  play: () => unknown;
  pause: () => unknown;
  destroy: () => unknown;
}

const windowShown = () => document.visibilityState !== "hidden";

// Plays or pauses the player as the recording and the window say.
function follow(player: Player | null, plays: boolean, speed: number): void {
  if (!player) return;
  void player.setSpeed(speed);
  if (plays && windowShown()) void player.play();
  else void player.pause();
}

export function RecordingScenery({ state }: { state: VizState }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const player = useRef<Player | null>(null);
  const speed = useRef(scenerySpeed(state));
  const plays = useRef(sceneryPlays(state));
  // The player is made the first time a recording shows, and kept.
  const [wanted, setWanted] = useState(sceneryPlays(state));
  const [ready, setReady] = useState(false);
  if (sceneryPlays(state) && !wanted) setWanted(true);

  useEffect(() => {
    if (!wanted) return;
    let gone = false;
    let settledLoad = false;
    // After the first paint: two animation frames.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        loadLottiePlayer().then(
          ({ DotLottie }) => {
            const target = canvas.current;
            if (gone || !target) return;
            const created = new DotLottie({ canvas: target, src: SCENERY_SRC, autoplay: plays.current && windowShown(), loop: true, speed: speed.current });
            // A player left while its animation loads ends once the load has
            // settled: ending it sooner aborts the fetch (a console error).
            const settled = (loaded: boolean) => {
              settledLoad = true;
              if (gone) created.destroy();
              else if (loaded) {
                setReady(true);
                follow(created, plays.current, speed.current);
              }
            };
            created.addEventListener("load", () => settled(true));
            created.addEventListener("loadError", () => settled(false));
            player.current = created;
          },
          () => undefined,
        );
      });
    });
    const visibility = () => follow(player.current, plays.current, speed.current);
    document.addEventListener("visibilitychange", visibility);
    return () => {
      gone = true;
      cancelAnimationFrame(frame);
      document.removeEventListener("visibilitychange", visibility);
      if (settledLoad) void player.current?.destroy();
      player.current = null;
    };
  }, [wanted]);

  useEffect(() => {
    speed.current = scenerySpeed(state);
    plays.current = sceneryPlays(state);
    follow(player.current, plays.current, speed.current);
  }, [state]);

  const style: CSSProperties = { opacity: ready ? sceneryOpacity(state) : 0.45 };
  return (
    <div className="rec-scenery" aria-hidden="true" data-lottie={ready ? "ready" : wanted ? "loading" : "still"}>
      <canvas ref={canvas} width={640} height={400} style={style} />
    </div>
  );
}
