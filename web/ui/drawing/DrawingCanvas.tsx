// A canvas over its container for doodling while a summary is prepared: it
// takes the pointer there and draws fading ink in one colour. Place it
// inside the container (which it covers: the container positions it).

import { useEffect, useRef, useState, type PointerEvent } from "react";

import { BLUR_PX, BLURRED_SHARE, Ink, pressureOf, type InkPoint } from "./ink";

const REMEASURE_MS = [50, 100, 200, 300, 500];

export function DrawingCanvas({ color = "#0A66FF", container }: { color?: string; container: HTMLElement | null }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [ink] = useState(() => new Ink());
  const pressed = useRef(false);
  const frame = useRef<number | null>(null);
  const colour = useRef(color);

  const paint = (now: number) => {
    const element = canvas.current;
    const context = element?.getContext("2d");
    if (!element || !context || element.width === 0 || element.height === 0) return;
    const scale = window.devicePixelRatio || 1;
    context.setTransform(scale, 0, 0, scale, 0, 0);
    context.clearRect(0, 0, element.width / scale, element.height / scale);
    context.fillStyle = colour.current;
    for (const { path, opacity } of ink.shapes(now)) {
      const shape = new Path2D(path);
      context.filter = `blur(${String(BLUR_PX)}px)`;
      context.globalAlpha = opacity * BLURRED_SHARE;
      context.fill(shape);
      context.filter = "none";
      context.globalAlpha = opacity;
      context.fill(shape);
    }
    context.globalAlpha = 1;
  };

  // One redraw a frame while there is ink; none once it has all faded.
  const tick = (now: number) => {
    frame.current = null;
    ink.prune(now);
    paint(now);
    if (ink.strokes.length > 0) frame.current = requestAnimationFrame(tick);
  };
  const schedule = () => {
    frame.current ??= requestAnimationFrame(tick);
  };

  useEffect(() => {
    colour.current = color;
  }, [color]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    },
    [],
  );

  // The canvas takes its container's size, measured now, a few times while
  // the layout settles, on window resizes and on the container's own.
  useEffect(() => {
    if (!container) return;
    const measure = () => {
      const element = canvas.current;
      if (!element) return;
      // The box inside the container's border, which the canvas covers.
      const [width, height] = [container.clientWidth, container.clientHeight];
      const scale = window.devicePixelRatio || 1;
      element.width = Math.round(width * scale);
      element.height = Math.round(height * scale);
      element.style.width = `${String(width)}px`;
      element.style.height = `${String(height)}px`;
      paint(performance.now());
    };
    measure();
    const timers = REMEASURE_MS.map((delay) => window.setTimeout(measure, delay));
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(container);
    return () => {
      for (const timer of timers) window.clearTimeout(timer);
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
    // paint reads refs only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [container]);

  const pointAt = (event: PointerEvent<HTMLCanvasElement>): InkPoint => {
    const box = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top, pressure: pressureOf(event.pressure), time: performance.now() };
  };

  return (
    <canvas
      ref={canvas}
      aria-hidden="true"
      className="drawing-canvas"
      style={{ position: "absolute", inset: 0, zIndex: 10, touchAction: "none", userSelect: "none", cursor: "crosshair" }}
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture(event.pointerId);
        pressed.current = true;
        ink.start(pointAt(event));
        schedule();
      }}
      onPointerMove={(event) => {
        if (!pressed.current) return;
        ink.extend(pointAt(event));
        schedule();
      }}
      onPointerUp={() => (pressed.current = false)}
      onPointerLeave={() => (pressed.current = false)}
      onPointerCancel={() => (pressed.current = false)}
    />
  );
}
