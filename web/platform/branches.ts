// Where the desktop program behaves differently on one system, the branch
// this program takes. It runs on Linux, and takes the branches meant for the
// desktop program's first system: the hooks wait for the first paint, the
// pill opens by itself 8 s after it, the pill is opaque.

export type DesktopPlatform = "mac" | "windows" | "linux" | "unknown";

export function detectPlatform(
  // eslint-disable-next-line @typescript-eslint/no-deprecated -- the platform string is what tells the systems apart
  platform: string = globalThis.navigator?.platform ?? "",
  userAgent: string = globalThis.navigator?.userAgent ?? "",
): DesktopPlatform {
  const p = platform.toLowerCase();
  const ua = userAgent.toLowerCase();
  if (p.includes("mac") || ua.includes("mac os")) return "mac";
  if (p.includes("win") || ua.includes("windows")) return "windows";
  if (p.includes("linux") || ua.includes("linux")) return "linux";
  return "unknown";
}

export const isWindows = (): boolean => detectPlatform() === "windows";
export const isMac = (): boolean => detectPlatform() === "mac";

export const branches = {
  // The desktop hooks are installed after the first paint, not before the render.
  hooksAfterFirstPaint: true,
  // The main window's boot opens the pill by itself after the first paint.
  pillAutoOpen: true,
  pillAutoOpenDelayMs: 8_000,
  // The pill's window is opaque.
  opaquePill: true,
} as const;
