import { expect, it } from "vitest";

import { createDefaultLayout, DEFAULT_TEMPLATE_LAYOUT, hexToRgb, normalizeHexColor, normalizeTemplateLayout, resolveTemplateLayout, type TemplateLayout } from "../../data/templateLayout";

const defaults = (): TemplateLayout => createDefaultLayout();

// Each case: a stored value and what normalisation must change from the defaults.
it.each<[string, unknown, (layout: TemplateLayout) => void]>([
  ["nothing", undefined, () => undefined],
  ["null", null, () => undefined],
  ["an empty record", {}, () => undefined],
  ["a list", [1, 2], () => undefined],
  [
    "a flat record's title colour and text margins",
    { title_color: "#112233", margins: { top: "30", left: "x" } },
    (l) => {
      l.style.primaryColor = "#112233";
      l.page.margins = { top: 30, bottom: 25, left: 20, right: 20 };
    },
  ],
  [
    "a flat record's zero and decimal margins",
    { margins: { top: 0, bottom: "12.7mm", left: "  15", right: 35 } },
    (l) => {
      l.page.margins = { top: 25, bottom: 12, left: 15, right: 35 };
    },
  ],
  [
    "a flat record's header and footer keys",
    { logo_url: "/l.png", header_position: "right", repeat_header: false, show_separators: false, show_page_numbers: false, page_number_position: "top-left", page_number_format: "" },
    (l) => {
      l.header.logoUrl = "/l.png";
      l.header.logoPosition = "right";
      l.header.repeatLogoOnAllPages = false;
      l.header.showHeaderSeparator = false;
      l.footer.showPageNumbers = false;
      l.footer.pageNumberPosition = "top-left";
    },
  ],
  [
    "a flat record's header logo before its logo",
    { header_logo_url: "/h.png", logo_url: "/l.png" },
    (l) => {
      l.header.logoUrl = "/h.png";
    },
  ],
  [
    "a flat record's style: camelCase before snake_case before the top level",
    {
      title_color: "#000001",
      text_color: "#000002",
      background_color: "#000003",
      table_header_color: "#000004",
      style: { primary_color: "#aaaaaa", secondaryColor: "#bbbbbb", secondary_color: "#cccccc", text_color: "#dddddd", watermark_text: "Brouillon", watermark_opacity: 0.3, fontSize: 14 },
    },
    (l) => {
      l.style.primaryColor = "#aaaaaa";
      l.style.secondaryColor = "#bbbbbb";
      l.style.textColor = "#dddddd";
      l.style.backgroundColor = "#000003";
      l.style.tableHeaderColor = "#000004";
      l.style.watermarkText = "Brouillon";
      l.style.watermarkOpacity = 0.3;
      l.style.fontSize = 14;
      Object.assign(l.style, { primary_color: "#aaaaaa", secondary_color: "#cccccc", text_color: "#dddddd", watermark_text: "Brouillon", watermark_opacity: 0.3 });
    },
  ],
  [
    "a flat record's blank table header in its style gives way to the top level",
    { tableHeaderColor: "#123456", style: { tableHeaderColor: "   " } },
    (l) => {
      l.style.tableHeaderColor = "#123456";
    },
  ],
  [
    "a flat record's generation",
    { generation: { listDensity: "rich" } },
    (l) => {
      l.generation.listDensity = "rich";
    },
  ],
  [
    "a grouped record whose style has only table_header_color",
    { header: {}, footer: {}, page: {}, style: { table_header_color: "  #abcdef " } },
    (l) => {
      l.style.tableHeaderColor = "#abcdef";
      Object.assign(l.style, { table_header_color: "  #abcdef " });
    },
  ],
  [
    "a grouped record overlaying each group and the margins",
    {
      header: { logoPosition: "center" },
      footer: { pageNumberFormat: "{n}" },
      page: { orientation: "landscape", margins: { top: 40 } },
      style: { primaryColor: "#ff0000", TableHeaderColor: "#00ff00" },
      content: { showDuration: false },
      generation: { extraInstructions: "Court." },
    },
    (l) => {
      l.header.logoPosition = "center";
      l.footer.pageNumberFormat = "{n}";
      l.page.orientation = "landscape";
      l.page.margins.top = 40;
      l.style.primaryColor = "#ff0000";
      l.style.tableHeaderColor = "#00ff00";
      Object.assign(l.style, { TableHeaderColor: "#00ff00" });
      l.content.showDuration = false;
      l.generation.extraInstructions = "Court.";
    },
  ],
  ["a grouped record whose generation is not an object", { header: {}, footer: {}, page: {}, style: {}, generation: "rich" }, () => undefined],
])("normalising %s", (_name, stored, change) => {
  const expected = defaults();
  change(expected);
  const layout = normalizeTemplateLayout(stored);
  expect(layout).toEqual(expected);
  for (const group of ["header", "footer", "page", "style", "content", "generation"] as const) expect(layout[group]).toBeTypeOf("object");
});

it("normalising never hands out the defaults themselves", () => {
  const layout = normalizeTemplateLayout(undefined);
  layout.page.margins.top = 50;
  layout.style.primaryColor = "#000000";
  expect(DEFAULT_TEMPLATE_LAYOUT.page.margins.top).toBe(25);
  expect(normalizeTemplateLayout({ header: {}, footer: {}, page: {}, style: {} }).page.margins.top).toBe(25);
  expect(resolveTemplateLayout).toBe(normalizeTemplateLayout);
});

it.each<[string, [number, number, number]]>([
  ["#abc", [170, 187, 204]],
  ["zz", [25, 118, 210]],
  ["#1976d2", [25, 118, 210]],
  ["  #FF0000  ", [255, 0, 0]],
  ["12", [0, 0, 18]],
  ["#12345678", [18, 52, 86]],
  ["", [0, 0, 0]],
  ["#gg0000", [25, 118, 210]],
])("hexToRgb(%j)", (color, rgb) => {
  expect(hexToRgb(color)).toEqual(rgb);
});

it.each([
  ["#12", "000012"],
  ["#abc", "AABBCC"],
  ["1e3a5f", "1E3A5F"],
  [" #zz1122 ", "001122"],
  ["#1234567", "123456"],
])("normalizeHexColor(%j) is %j", (color, normalized) => {
  expect(normalizeHexColor(color)).toBe(normalized);
});
