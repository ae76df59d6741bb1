// The guided tour's rules: when it runs, which step it is on, and where
// its tip sits beside the target.

import type { Meeting } from "../data";
import { createdMs, isDemoMeeting } from "./exchangesRules";

export type TourStep = "click-card" | "click-synthesis" | "explore" | "done";

export const TIP_WIDTH = 360;
export const TIP_GAP = 16;
export const SPOTLIGHT_GROWTH = 8;

export const tourKey = (userId: string | number | null | undefined): string =>
  userId === null || userId === undefined || userId === "" ? "vantrel_demo_guided_done" : `vantrel_demo_guided_done_${userId}`;

// Whether the tour has anything to show: a demonstration meeting, and no
// other meeting newer than the newest of them. "finished" means the tour
// is to be marked done at once.
export function tourStanding(meetings: readonly Meeting[]): "none" | "finished" | "open" {
  const demos = meetings.filter(isDemoMeeting);
  if (demos.length === 0) return "none";
  const newestDemo = Math.max(...demos.map(createdMs));
  const newer = meetings.some((meeting) => !isDemoMeeting(meeting) && createdMs(meeting) > newestDemo);
  return newer ? "finished" : "open";
}

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

// The tip's corner: 16 px right of the target, else left of it, else below
// it; always 16 px inside the window.
export function tipPosition(target: Rect, tipHeight: number, viewport: { width: number; height: number }): { top: number; left: number } {
  const clampTop = (top: number) => Math.max(TIP_GAP, Math.min(top, viewport.height - tipHeight - TIP_GAP));
  const clampLeft = (left: number) => Math.max(TIP_GAP, Math.min(left, viewport.width - TIP_WIDTH - TIP_GAP));
  const right = target.left + target.width + TIP_GAP;
  if (right + TIP_WIDTH + TIP_GAP <= viewport.width) return { top: clampTop(target.top), left: right };
  const left = target.left - TIP_GAP - TIP_WIDTH;
  if (left >= TIP_GAP) return { top: clampTop(target.top), left };
  return { top: clampTop(target.top + target.height + TIP_GAP), left: clampLeft(target.left) };
}

export const grown = (rect: Rect): Rect => ({
  top: rect.top - SPOTLIGHT_GROWTH,
  left: rect.left - SPOTLIGHT_GROWTH,
  width: rect.width + 2 * SPOTLIGHT_GROWTH,
  height: rect.height + 2 * SPOTLIGHT_GROWTH,
});
