// A looping Lottie animation drawn on a canvas by the shared player. The
// wrapper's data-lottie attribute says where it stands: "loading", "ready"
// (the first frame is drawn) or "failed".

import { useEffect, useRef, useState, type CSSProperties } from "react";

import { loadLottiePlayer } from "./lottiePlayer";

type State = "loading" | "ready" | "failed";

interface Props {
  src: string;
  speed?: number;
  className?: string;
  style?: CSSProperties;
  width: number;
  height: number;
}

export function LottieAnimation({ src, speed = 1, className, style, width, height }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [state, setState] = useState<State>("loading");

  useEffect(() => {
    let player: { destroy(): void } | null = null;
    let gone = false;
    // The animation's data is fetched here rather than by the player: a
    // page left before it arrives cancels the fetch quietly, where the
    // player would report its own cancelled fetch as an error.
    const leaving = new AbortController();
    const fetched = loadLottiePlayer().then(async (player) => {
      const answer = await fetch(src, { signal: leaving.signal });
      if (!answer.ok) throw new Error(`${src}: ${answer.status}`);
      return { DotLottie: player.DotLottie, json: await answer.text() };
    });
    fetched.then(
      ({ DotLottie, json }) => {
        const target = canvas.current;
        if (gone || !target) return;
        const created = new DotLottie({ canvas: target, data: json, autoplay: true, loop: true, speed });
        created.addEventListener("load", () => {
          if (!gone) setState("ready");
        });
        created.addEventListener("loadError", () => {
          if (!gone) setState("failed");
        });
        player = created;
      },
      () => {
        if (!gone) setState("failed");
      },
    );
    return () => {
      gone = true;
      leaving.abort();
      player?.destroy();
    };
  }, [src, speed]);

  return (
    <div className={className} style={style} data-lottie={state} aria-hidden="true">
      <canvas ref={canvas} width={width} height={height} style={{ width, height }} />
    </div>
  );
}
