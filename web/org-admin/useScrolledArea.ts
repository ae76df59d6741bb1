// The part of a scrolling element in view, followed as it scrolls or
// changes size (once a frame at most). An element not laid out yet (no size)
// counts as a large window, so that a small tree is drawn whole.

import { useEffect, useState, type RefObject } from "react";

import type { Box } from "./orgTreeLayout";

const UNMEASURED = { width: 1600, height: 1000 };

function areaOf(element: HTMLElement | null): Box {
  if (!element || element.clientWidth === 0 || element.clientHeight === 0) return { x: element?.scrollLeft ?? 0, y: element?.scrollTop ?? 0, ...UNMEASURED };
  return { x: element.scrollLeft, y: element.scrollTop, width: element.clientWidth, height: element.clientHeight };
}

const same = (a: Box, b: Box) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

export function useScrolledArea(ref: RefObject<HTMLElement | null>): Box {
  const [area, setArea] = useState<Box>(() => areaOf(null));
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const now = areaOf(element);
      setArea((before) => (same(before, now) ? before : now));
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    element.addEventListener("scroll", later, { passive: true });
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    resized?.observe(element);
    return () => {
      element.removeEventListener("scroll", later);
      resized?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [ref]);
  return area;
}
