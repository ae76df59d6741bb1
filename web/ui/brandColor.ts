// An organisation's brand colour as the page shows it: "#" and exactly six
// hexadecimal digits, nothing else. A stored value is the backend's text;
// anything else ("url(https://…)", a gradient) would let CSS fetch from an
// outside host, so it is never put into a style.

// A brand colour counts only as "#" and exactly six hexadecimal digits.
export const isBrandColor = (value: string | null | undefined): value is string => typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value.trim());

// The colour to show: the stored one when it is a brand colour, else `fallback`.
export const shownBrandColor = (value: string | null | undefined, fallback: string): string => (isBrandColor(value) ? value.trim() : fallback);
