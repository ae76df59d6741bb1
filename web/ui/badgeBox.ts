// The box a round avatar or a square logo badge is drawn in: a fixed square
// that centres its letter or glyph and clips its picture to its corners.

import type { CSSProperties } from "react";

export function badgeBox(size: number): CSSProperties {
  return { display: "inline-flex", alignItems: "center", justifyContent: "center", flex: "none", width: size, height: size, overflow: "hidden", boxSizing: "border-box" };
}

// The picture filling the box.
export const BADGE_PICTURE: CSSProperties = { objectFit: "cover", width: "100%", height: "100%" };
