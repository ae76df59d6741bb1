// What the documents read of a summary template's layout, with the values
// a layout without them gets, and the colour reading they share.

export type SeparatorStyle = "line" | "double-line" | "dotted" | "none";

export interface ExportLayout {
  header: {
    logoUrl?: string;
    logoPosition: "left" | "center" | "right";
    logoMaxHeight: number;
    repeatLogoOnAllPages: boolean;
    showCompanyName: boolean;
    companyName?: string;
    headerText?: string;
    showHeaderSeparator: boolean;
    headerSeparatorStyle: SeparatorStyle;
  };
  footer: {
    footerText?: string;
    showContactInfo: boolean;
    contactInfo?: string;
    showPageNumbers: boolean;
    pageNumberPosition: string;
    pageNumberFormat: string;
    showFooterSeparator: boolean;
    footerSeparatorStyle: SeparatorStyle;
  };
  page: {
    format: "A4" | "Letter" | "Legal";
    orientation: "portrait" | "landscape";
    margins: { top: number; bottom: number; left: number; right: number };
  };
  style: {
    primaryColor: string;
    secondaryColor: string;
    tableHeaderColor: string;
    textColor: string;
    fontFamily: string;
    fontSize: number;
    lineSpacing: "single" | "1.5" | "double";
    titleSize: "small" | "medium" | "large";
  };
  content: { pdfAuthor?: string; pdfSubject?: string };
}

export const DEFAULT_EXPORT_LAYOUT: ExportLayout = {
  header: {
    logoPosition: "left",
    logoMaxHeight: 20,
    repeatLogoOnAllPages: true,
    showCompanyName: false,
    showHeaderSeparator: true,
    headerSeparatorStyle: "line",
  },
  footer: {
    showContactInfo: false,
    showPageNumbers: true,
    pageNumberPosition: "bottom-center",
    pageNumberFormat: "Page {n}/{total}",
    showFooterSeparator: false,
    footerSeparatorStyle: "none",
  },
  page: { format: "A4", orientation: "portrait", margins: { top: 25, bottom: 25, left: 20, right: 20 } },
  style: {
    primaryColor: "#1e3a5f",
    secondaryColor: "#4a6fa5",
    tableHeaderColor: "#1976d2",
    textColor: "#333333",
    fontFamily: "Helvetica",
    fontSize: 11,
    lineSpacing: "single",
    titleSize: "medium",
  },
  content: {},
};

export type Rgb = [number, number, number];

// "#" optional, three digits doubled; anything else is (25, 118, 210).
export function hexToRgb(hex: string | undefined): Rgb {
  let digits = (hex ?? "").trim().replace(/^#/, "");
  if (/^[0-9a-f]{3}$/i.test(digits)) digits = digits.replace(/./g, (d) => d + d);
  if (!/^[0-9a-f]{6}$/i.test(digits)) return [25, 118, 210];
  const value = parseInt(digits, 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

// The same colour as the six hex digits the Word writer takes.
export const hexDigits = (hex: string | undefined): string =>
  hexToRgb(hex)
    .map((part) => part.toString(16).padStart(2, "0"))
    .join("")
    .toUpperCase();

const TITLE_SIZES = { small: [16, 14, 12], medium: [20, 16, 14], large: [24, 20, 16] } as const;

// Heading sizes in points, levels 1 to 3.
export const titleSizes = (size: string): readonly [number, number, number] =>
  TITLE_SIZES[size as keyof typeof TITLE_SIZES] ?? TITLE_SIZES.medium;

export const pdfSpacing = (spacing: string): number => (spacing === "double" ? 2 : spacing === "1.5" ? 1.5 : 1.2);
export const docxSpacing = (spacing: string): number => (spacing === "double" ? 480 : spacing === "1.5" ? 360 : 240);
