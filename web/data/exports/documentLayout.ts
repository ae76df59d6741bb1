// What the documents add to a summary template's layout: the layout itself
// is the template's (templateLayout: its groups, defaults and older forms),
// read here from a template's stored value; the colour reading, title sizes
// and line spacings are the documents' own.

import { DEFAULT_TEMPLATE_LAYOUT, hexToRgb as layoutRgb, normalizeTemplateLayout, type SeparatorStyle as LayoutSeparatorStyle, type TemplateLayout } from "../templateLayout";

export type { TemplateLayout } from "../templateLayout";

// A separator as the documents draw it: "none" draws nothing.
export type SeparatorStyle = LayoutSeparatorStyle | "none";

// Whether a header's or a footer's separator is drawn: switched on, and of a
// style other than "none" (a stored header may carry it too).
export const drawsSeparator = (shown: boolean, style: SeparatorStyle): boolean => shown && style !== "none";

// A template's layout as the documents follow it: whatever it stored (absent,
// partial, the older flat form), made whole.
export const exportLayoutOf = (layoutConfig: unknown): TemplateLayout => normalizeTemplateLayout(layoutConfig);

// The plain style (a summary without a template) takes the default
// layout's colours.
export const PLAIN_STYLE_COLORS: Readonly<Pick<TemplateLayout["style"], "primaryColor" | "secondaryColor" | "tableHeaderColor" | "textColor">> = DEFAULT_TEMPLATE_LAYOUT.style;

export type Rgb = [number, number, number];

const DOCUMENT_FALLBACK: Rgb = [25, 118, 210];

// The documents take three or six hex digits, "#" optional; anything else
// is (25, 118, 210), where the editor's reading would pad or cut it.
export function hexToRgb(hex: string | undefined): Rgb {
  const text = (hex ?? "").trim();
  return /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.test(text) ? layoutRgb(text) : [...DOCUMENT_FALLBACK];
}

// The same colour as the six hex digits the Word writer takes.
export const hexDigits = (hex: string | undefined): string =>
  hexToRgb(hex)
    .map((part) => part.toString(16).padStart(2, "0"))
    .join("")
    .toUpperCase();

const TITLE_SIZES = { small: [16, 14, 12], medium: [20, 16, 14], large: [24, 20, 16] } as const;

// Heading sizes in points, levels 1 to 3.
export const titleSizes = (size: string): readonly [number, number, number] => TITLE_SIZES[size as keyof typeof TITLE_SIZES] ?? TITLE_SIZES.medium;

export const pdfSpacing = (spacing: string): number => (spacing === "double" ? 2 : spacing === "1.5" ? 1.5 : 1.2);
export const docxSpacing = (spacing: string): number => (spacing === "double" ? 480 : spacing === "1.5" ? 360 : 240);
