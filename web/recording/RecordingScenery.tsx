// The recording page's background animation. The Lottie player is fetched
// only once the page has painted (its WebAssembly module never weighs on
// the first route), and its layer fades in once the first frame is drawn.

import { lazy, Suspense, useEffect, useState } from "react";

import type { VizState } from "./RecordingAudioViz";

const LottieAnimation = lazy(() => import("../ui/LottieAnimation").then((module) => ({ default: module.LottieAnimation })));

export const SCENERY_SRC = "/animations/meeting.json";

export const scenerySpeed = (state: VizState): number => (state === "recording" ? 1 : state === "paused" ? 0.15 : 0.08);
export const sceneryOpacity = (state: VizState): number => (state === "recording" ? 0.85 : state === "paused" ? 0.5 : 0.6);

export function RecordingScenery({ state }: { state: VizState }) {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setPainted(true));
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div className="rec-scenery" style={{ "--scenery-ready": sceneryOpacity(state) } as React.CSSProperties}>
      {painted ? (
        <Suspense fallback={null}>
          <LottieAnimation className="rec-scenery-player" src={SCENERY_SRC} speed={scenerySpeed(state)} width={640} height={400} />
        </Suspense>
      ) : null}
    </div>
  );
}
