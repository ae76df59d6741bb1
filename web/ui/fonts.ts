// The interface's two typefaces, bundled with the page (the computer may be
// offline): Figtree 300-800 and Plus Jakarta Sans 400-800, Latin letters.

import figtree from "@fontsource-variable/figtree/files/figtree-latin-wght-normal.woff2?url";
import jakarta from "@fontsource-variable/plus-jakarta-sans/files/plus-jakarta-sans-latin-wght-normal.woff2?url";

export function loadFonts(): void {
  if (typeof FontFace === "undefined") return;
  const faces = [
    new FontFace("Figtree", `url(${figtree}) format("woff2")`, { weight: "300 800", display: "swap" }),
    new FontFace("Plus Jakarta Sans", `url(${jakarta}) format("woff2")`, { weight: "400 800", display: "swap" }),
  ];
  for (const face of faces) document.fonts.add(face);
}
