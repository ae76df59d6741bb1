// The floating pill's rules that need no window: the pill's size in each
// state, the canvas (the window) around it, the poll's ignore windows, the
// native status read as a pill state, the level bars and the shortcut's
// letter. Sizes are CSS pixels.

export type PillState = "idle" | "recording" | "paused" | "confirm" | "processing" | "success" | "cancelled";
export type TooltipState = "hidden" | "visible" | "exiting";

export const IDLE_LINE_W = 50;
export const IDLE_LINE_H = 8;
export const LINE_RADIUS = 999;
export const ISLAND_H = 38;
export const ISLAND_RADIUS = 19;
export const RECORDING_COMPACT_W = 72;
export const RECORDING_EXPANDED_W = 200;
export const CONFIRM_W = 132;
export const BADGE_W = 38;
export const LAUNCH_DEFAULT_W = 170;

const SIDE_MARGINS = 28; // 14 left and right
const BOTTOM_SPACE = 28 + 8; // under the pill, then the bottom margin
const TOP_MARGIN = 12;
const TOP_MARGIN_RAISED = 26;
const TOOLTIP_H = 54;
const TOOLTIP_MIN_W = 188;

export const CANVAS_MIN = { width: 68, height: 50 } as const;
export const CANVAS_MAX = { width: 252, height: 152 } as const;

// Timing (ms).
export const GROW_MS = 420;
export const SHRINK_MS = 400;
export const MORPH_EASING = "cubic-bezier(0.16, 1, 0.3, 1)";
export const SHRINK_FALLBACK_MS = SHRINK_MS + 80;
export const TOOLTIP_DELAY_MS = 1_050;
export const TOOLTIP_FADE_MS = 200;
export const POINTER_LEAVE_MS = 140;
export const STATUS_POLL_MS = 400;
export const CLICK_IGNORE_MS = 900;
export const LEVEL_POLL_MS = 50;
export const PROCESSING_MS = 1_150;
export const SUCCESS_MS = 1_200;
export const CANCELLED_MS = 1_100;

export interface Size {
  width: number;
  height: number;
}

export interface PillShape extends Size {
  radius: number;
}

export const isRunning = (state: PillState): boolean => state === "recording" || state === "paused";
export const tooltipShown = (tooltip: TooltipState): boolean => tooltip !== "hidden";

// The pill itself for a state, the pointer over it or not.
export function pillShape(state: PillState, pointerOver: boolean, labelWidth: number | null): PillShape {
  const island = (width: number): PillShape => ({ width, height: ISLAND_H, radius: ISLAND_RADIUS });
  switch (state) {
    case "idle":
      return pointerOver ? island(labelWidth ?? LAUNCH_DEFAULT_W) : { width: IDLE_LINE_W, height: IDLE_LINE_H, radius: LINE_RADIUS };
    case "recording":
    case "paused":
      return island(pointerOver ? RECORDING_EXPANDED_W : RECORDING_COMPACT_W);
    case "confirm":
      return island(CONFIRM_W);
    default:
      return island(BADGE_W);
  }
}

// Every canvas size is kept within the bounds and rounded up.
export function clampCanvas(size: Size): Size {
  const within = (value: number, low: number, high: number) => Math.ceil(Math.min(high, Math.max(low, value)));
  return {
    width: within(size.width, CANVAS_MIN.width, CANVAS_MAX.width),
    height: within(size.height, CANVAS_MIN.height, CANVAS_MAX.height),
  };
}

// The canvas around a pill of this size.
export function canvasAround(pill: Size, tooltip: boolean, pointerOver: boolean): Size {
  const top = pointerOver || pill.height > 10 || tooltip ? TOP_MARGIN_RAISED : TOP_MARGIN;
  return clampCanvas({
    width: Math.max(pill.width, tooltip ? TOOLTIP_MIN_W : 0) + SIDE_MARGINS,
    height: BOTTOM_SPACE + pill.height + (tooltip ? TOOLTIP_H : 0) + top,
  });
}

// The canvas a running or pointed-at pill keeps: large enough for the idle
// island with its tooltip and for the expanded recording island, so that
// the window does not change size while the pointer moves over the pill.
export function fullCanvas(labelWidth: number | null): Size {
  const launch = canvasAround({ width: Math.max(labelWidth ?? LAUNCH_DEFAULT_W, TOOLTIP_MIN_W), height: ISLAND_H }, true, true);
  const expanded = canvasAround({ width: RECORDING_EXPANDED_W, height: ISLAND_H }, false, true);
  return { width: Math.max(launch.width, expanded.width), height: Math.max(launch.height, expanded.height) };
}

// How the program's pill window shows, as its address says: "see-through"
// where the screen composites (the canvas is transparent around the
// capsule), "capsule" elsewhere (the window is the capsule's own size);
// without either, the canvas of this system's branch.
export type PillWindow = "see-through" | "capsule" | "canvas";

export function pillWindowOf(search: string): PillWindow {
  const kind = new URLSearchParams(search).get("pill");
  return kind === "see-through" || kind === "capsule" ? kind : "canvas";
}

// A window that is the capsule itself.
export const capsuleCanvas = (pill: Size): Size => ({ width: Math.ceil(pill.width), height: Math.ceil(pill.height) });

// Only the idle line, without the pointer and the tooltip, gets the small canvas.
export function canvasFor(state: PillState, pointerOver: boolean, tooltip: TooltipState, labelWidth: number | null): Size {
  if (state === "idle" && !pointerOver && !tooltipShown(tooltip)) return canvasAround({ width: IDLE_LINE_W, height: IDLE_LINE_H }, false, false);
  return fullCanvas(labelWidth);
}

// Sizes within half a pixel of each other count as equal.
export const sameSize = (a: Size, b: Size): boolean => Math.abs(a.width - b.width) < 0.5 && Math.abs(a.height - b.height) < 0.5;
export const grows = (from: Size, to: Size): boolean => to.width - from.width > 0.5 || to.height - from.height > 0.5;
export const shrinks = (from: Size, to: Size): boolean => from.width - to.width > 0.5 || from.height - to.height > 0.5;

// The start label's island: the label's rendered width with its padding.
export const launchWidth = (renderedLabel: number): number => 40 + Math.ceil(renderedLabel) + 16;

// A new measure replaces the held one only when it differs by more than 1 px.
export const keptLabelWidth = (held: number | null, measured: number): number => (held !== null && Math.abs(held - measured) <= 1 ? held : measured);

// Whether the status poll may show what it read: never while a transient
// state holds the lock, nor before the ignore time after a click.
export const pollMayApply = (now: number, ignoreUntil: number, locked: boolean): boolean => !locked && now >= ignoreUntil;

// The native status as the pill shows it.
export function stateOfStatus(status: unknown): "idle" | "recording" | "paused" {
  const read = status as { is_recording?: unknown; is_paused?: unknown } | null;
  if (read?.is_recording !== true) return "idle";
  return read.is_paused === true ? "paused" : "recording";
}

// The letter of the recording shortcut: "KeyG" shows "G"; another value
// shows without a leading "Key".
export function shortcutLetter(key: string | null | undefined): string {
  const value = key ?? "KeyG";
  if (/^Key[A-Z]$/.test(value)) return value.slice(3);
  return value.replace(/^Key/, "");
}

// A level as the bars keep it: 0..1, a missing one 0.
export function keptLevel(level: unknown): number {
  return typeof level === "number" && Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
}

export const BAR_COUNT = 7;
export const BAR_REST = 4;
const BAR_MAX = 22;

// The combined level of both sources, 0..1.
export const combinedLevel = (mic: number, system: number): number => Math.min(1, 3 * Math.sqrt(mic * mic + system * system));

// Bar i's height for the levels and the phase, one decimal.
export function barHeight(index: number, mic: number, system: number, phase: number): number {
  const drive = combinedLevel(mic, system) ** 0.7;
  const wave = 0.45 + 0.55 * (0.5 + 0.5 * Math.sin(phase - 0.7 * index));
  const height = BAR_REST + drive * Math.sin((Math.PI * (index + 0.5)) / BAR_COUNT) * wave * 18;
  return Math.round(Math.min(BAR_MAX, Math.max(BAR_REST, height)) * 10) / 10;
}

type Rgb = readonly [number, number, number];
const mix = (from: Rgb, to: Rgb, share: number): string => `rgb(${from.map((channel, i) => Math.round(channel + ((to[i] ?? channel) - channel) * share)).join(", ")})`;

// The bars' colours: from blue to green with the system's share of the sound.
export function barColours(mic: number, system: number): { top: string; bottom: string; glow: string | null } {
  const share = mic + system <= 0.001 ? 0.5 : system / (mic + system);
  const glowing = combinedLevel(mic, system) > 0.08;
  return {
    top: mix([96, 165, 250], [52, 211, 153], share),
    bottom: mix([37, 99, 235], [5, 150, 105], share),
    glow: glowing ? mix([59, 130, 246], [16, 185, 129], share).replace("rgb(", "rgba(").replace(")", ", 0.7)") : null,
  };
}
