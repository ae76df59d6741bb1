// A summary template's layout: what the PDF and Word exports follow (header,
// footer, page, style, content) and what the backend adds to the writing
// instructions (generation). Stored layouts may be absent, partial, or in
// the older flat form with snake_case keys; normalizeTemplateLayout turns
// any of them into a complete record.

export type LogoPosition = "left" | "center" | "right";
export type SeparatorStyle = "line" | "double-line" | "dotted";
export type PageNumberPosition = "bottom-left" | "bottom-center" | "bottom-right" | "top-left" | "top-center" | "top-right";
export type PageFormat = "A4" | "Letter" | "Legal";
export type FontFamily = "Helvetica" | "Arial" | "Times New Roman" | "Calibri" | "Georgia" | "Verdana";

export interface Margins {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface HeaderLayout {
  logoUrl?: string;
  logoPosition: LogoPosition;
  logoMaxHeight: number;
  repeatLogoOnAllPages: boolean;
  showCompanyName: boolean;
  companyName?: string;
  headerText?: string;
  showHeaderSeparator: boolean;
  headerSeparatorStyle: SeparatorStyle;
}

export interface FooterLayout {
  showContactInfo: boolean;
  contactInfo?: string;
  footerText?: string;
  showPageNumbers: boolean;
  pageNumberPosition: PageNumberPosition;
  pageNumberFormat: string;
  showFooterSeparator: boolean;
  footerSeparatorStyle: SeparatorStyle | "none";
}

export interface PageLayout {
  format: PageFormat;
  orientation: "portrait" | "landscape";
  margins: Margins;
}

export interface StyleLayout {
  primaryColor: string;
  secondaryColor: string;
  tableHeaderColor: string;
  textColor: string;
  backgroundColor: string;
  fontFamily: FontFamily;
  fontSize: number;
  lineSpacing: "single" | "1.5" | "double";
  titleStyle: "normal" | "underline" | "background" | "boxed";
  titleSize: "small" | "medium" | "large";
  showWatermark: boolean;
  watermarkText?: string;
  watermarkOpacity: number;
}

export interface ContentLayout {
  showTableOfContents: boolean;
  showMeetingDate: boolean;
  dateFormat: "DD/MM/YYYY" | "MM/DD/YYYY" | "YYYY-MM-DD" | "DD MMMM YYYY";
  showParticipants: boolean;
  showDuration: boolean;
  imageQuality: "low" | "medium" | "high";
  pdfAuthor?: string;
  pdfSubject?: string;
  pdfKeywords?: string;
}

export interface GenerationLayout {
  listDensity: "minimal" | "balanced" | "rich";
  extraInstructions: string;
}

export interface TemplateLayout {
  header: HeaderLayout;
  footer: FooterLayout;
  page: PageLayout;
  style: StyleLayout;
  content: ContentLayout;
  generation: GenerationLayout;
}

// Page sizes in millimetres, portrait.
export const PAGE_SIZES_MM: Record<PageFormat, { width: number; height: number }> = {
  A4: { width: 210, height: 297 },
  Letter: { width: 216, height: 279 },
  Legal: { width: 216, height: 356 },
};

const DEFAULT_MARGINS: Margins = { top: 25, bottom: 25, left: 20, right: 20 };

export const DEFAULT_TEMPLATE_LAYOUT: TemplateLayout = {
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
  page: { format: "A4", orientation: "portrait", margins: DEFAULT_MARGINS },
  style: {
    primaryColor: "#1e3a5f",
    secondaryColor: "#4a6fa5",
    tableHeaderColor: "#1976d2",
    textColor: "#333333",
    backgroundColor: "#ffffff",
    fontFamily: "Helvetica",
    fontSize: 11,
    lineSpacing: "single",
    titleStyle: "normal",
    titleSize: "medium",
    showWatermark: false,
    watermarkOpacity: 0.1,
  },
  content: {
    showTableOfContents: false,
    showMeetingDate: true,
    dateFormat: "DD/MM/YYYY",
    showParticipants: true,
    showDuration: true,
    imageQuality: "high",
  },
  generation: { listDensity: "balanced", extraInstructions: "" },
};

export function createDefaultLayout(): TemplateLayout {
  return structuredClone(DEFAULT_TEMPLATE_LAYOUT);
}

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => typeof value === "object" && value !== null && !Array.isArray(value);
const objectOr = (value: unknown): Loose => (isObject(value) ? value : {});
const present = (value: unknown): boolean => value !== undefined && value !== null;

// The first value that is neither absent nor null, else the fallback.
function firstPresent<T>(fallback: T, ...values: unknown[]): T {
  for (const value of values) if (present(value)) return value as T;
  return fallback;
}

// The table header's colour in a style object: the first of its three
// spellings, counted only when it is text that is not blank (trimmed).
function tableHeaderColorOf(style: Loose): string | undefined {
  const value = firstPresent<unknown>(undefined, style.tableHeaderColor, style.table_header_color, style.TableHeaderColor);
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

// A margin side of a flat record: its value read as a base-10 integer; one
// that does not read as a number, or reads 0, takes the default.
function marginOf(value: unknown, fallback: number): number {
  const read = typeof value === "number" ? Math.trunc(value) : Number.parseInt(String(value), 10);
  return Number.isNaN(read) || read === 0 ? fallback : read;
}

const nonEmpty = (value: unknown): boolean => present(value) && value !== "";

function fromFlatRecord(record: Loose): TemplateLayout {
  const layout = createDefaultLayout();
  const style = objectOr(record.style);

  const header = layout.header;
  const logoUrl = firstPresent<string | undefined>(undefined, record.header_logo_url, record.logo_url);
  if (logoUrl !== undefined) header.logoUrl = logoUrl;
  header.logoPosition = firstPresent("left", record.header_position);
  header.repeatLogoOnAllPages = firstPresent(true, record.repeat_header);
  header.showHeaderSeparator = firstPresent(true, record.show_separators);

  const footer = layout.footer;
  footer.showPageNumbers = firstPresent(true, record.show_page_numbers);
  if (nonEmpty(record.page_number_position)) footer.pageNumberPosition = record.page_number_position as PageNumberPosition;
  if (nonEmpty(record.page_number_format)) footer.pageNumberFormat = record.page_number_format as string;

  if (present(record.margins)) {
    const margins = objectOr(record.margins);
    layout.page.margins = {
      top: marginOf(margins.top, DEFAULT_MARGINS.top),
      bottom: marginOf(margins.bottom, DEFAULT_MARGINS.bottom),
      left: marginOf(margins.left, DEFAULT_MARGINS.left),
      right: marginOf(margins.right, DEFAULT_MARGINS.right),
    };
  }

  const defaults = DEFAULT_TEMPLATE_LAYOUT.style;
  const merged = { ...layout.style, ...style } as StyleLayout & Loose;
  layout.style = {
    ...merged,
    primaryColor: firstPresent(defaults.primaryColor, style.primaryColor, style.primary_color, record.title_color),
    secondaryColor: firstPresent(defaults.secondaryColor, style.secondaryColor, style.secondary_color),
    tableHeaderColor: firstPresent(defaults.tableHeaderColor, tableHeaderColorOf(style), record.table_header_color, record.tableHeaderColor),
    textColor: firstPresent(defaults.textColor, style.textColor, style.text_color, record.text_color),
    backgroundColor: firstPresent(defaults.backgroundColor, style.backgroundColor, style.background_color, record.background_color),
    fontFamily: firstPresent(defaults.fontFamily, style.fontFamily),
    fontSize: firstPresent(defaults.fontSize, style.fontSize),
    lineSpacing: firstPresent(defaults.lineSpacing, style.lineSpacing),
    titleStyle: firstPresent(defaults.titleStyle, style.titleStyle),
    titleSize: firstPresent(defaults.titleSize, style.titleSize),
    showWatermark: firstPresent(defaults.showWatermark, style.showWatermark),
    watermarkOpacity: firstPresent(0.1, style.watermarkOpacity, style.watermark_opacity),
  };
  const watermarkText = firstPresent<string | undefined>(undefined, style.watermarkText, style.watermark_text);
  if (watermarkText === undefined) delete layout.style.watermarkText;
  else layout.style.watermarkText = watermarkText;

  if (isObject(record.generation)) layout.generation = { ...layout.generation, ...record.generation };
  return layout;
}

function fromGroupedRecord(record: Loose): TemplateLayout {
  const defaults = createDefaultLayout();
  const style = objectOr(record.style);
  const page = objectOr(record.page);
  return {
    header: { ...defaults.header, ...objectOr(record.header) },
    footer: { ...defaults.footer, ...objectOr(record.footer) },
    page: { ...defaults.page, ...page, margins: { ...defaults.page.margins, ...objectOr(page.margins) } },
    style: { ...defaults.style, ...style, tableHeaderColor: tableHeaderColorOf(style) ?? defaults.style.tableHeaderColor },
    content: { ...defaults.content, ...objectOr(record.content) },
    generation: isObject(record.generation) ? { ...defaults.generation, ...record.generation } : defaults.generation,
  };
}

const GROUPS = ["header", "footer", "page", "style"] as const;

// Any stored layout value, made into a complete grouped record.
export function normalizeTemplateLayout(stored: unknown): TemplateLayout {
  if (!isObject(stored)) return createDefaultLayout();
  if (GROUPS.some((group) => !(group in stored) || !present(stored[group]))) return fromFlatRecord(stored);
  return fromGroupedRecord(stored);
}

// The name the exports read it under.
export const resolveTemplateLayout = normalizeTemplateLayout;

// One "#" and the surrounding blanks stripped; three digits doubled; any
// other length left-padded with "0" to six and cut to six.
function sixDigits(color: string): string {
  let text = color.trim();
  if (text.startsWith("#")) text = text.slice(1);
  text = text.trim();
  if (text.length === 3) return text.replace(/./g, (digit) => digit + digit);
  return text.padStart(6, "0").slice(0, 6);
}

const FALLBACK_RGB: [number, number, number] = [25, 118, 210];

export function hexToRgb(color: string): [number, number, number] {
  const digits = sixDigits(color);
  const pairs = [digits.slice(0, 2), digits.slice(2, 4), digits.slice(4, 6)];
  const values = pairs.map((pair) => Number.parseInt(pair, 16));
  if (values.some((value) => Number.isNaN(value))) return [...FALLBACK_RGB];
  return values as [number, number, number];
}

export function normalizeHexColor(color: string): string {
  return sixDigits(color)
    .replace(/[^0-9a-fA-F]/g, "0")
    .toUpperCase();
}
