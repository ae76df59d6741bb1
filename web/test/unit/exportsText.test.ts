import { describe, expect, it } from "vitest";

import { layoutSummaryFileName, plainSummaryFileName, transcriptFileName } from "../../data/exports/fileNames";
import { hexToRgb } from "../../data/exports/documentLayout";
import { transcriptCopyMarkdown } from "../../data/exports/transcriptMarkdown";
import { isBlankSummary, parseBlocks, parseInline, prepareLayoutLines, preparePlainText, type Block } from "../../data/exports/summaryText";

const day = new Date("2026-03-12T23:30:00Z");

describe("file names", () => {
  it.each([
    [transcriptFileName, "pdf", "Transcription_Point_d_équipe_12_03_2026-03-12.pdf"],
    [layoutSummaryFileName, "docx", "Compte_rendu_Point_d_équipe_12_03_2026-03-12.docx"],
    [plainSummaryFileName, "pdf", "Point_déquipe_1203_2026-03-12.pdf"],
  ])("%#: Point d'équipe 12/03 gives %s", (name, extension, expected) => {
    expect(name("Point d'équipe 12/03", extension, day)).toBe(expected);
  });

  it("the plain name keeps 50 characters, white space runs as one _", () => {
    expect(plainSummaryFileName(`Revue   ${"x".repeat(60)}`, "pdf", day)).toBe(`Revue_${"x".repeat(44)}_2026-03-12.pdf`);
  });
});

describe("blank summaries", () => {
  it.each([
    ["", true],
    ["   \n ", true],
    ["```\n```", true],
    ["```markdown\n\n  \n```\n", true],
    ["```\n# Titre\n```", false],
    ["# Titre", false],
  ])("%j blank: %s", (text, blank) => {
    expect(isBlankSummary(text)).toBe(blank);
  });
});

const layoutBlocks = (text: string) => parseBlocks(prepareLayoutLines(text));

describe("blocks", () => {
  it.each<[string, string, Block[]]>([
    [
      "unequal table rows are padded to the widest, the separator skipped",
      "| Sujet | Qui | Quand |\n|---|---|---|\n| Budget | **Léa** |\n| Planning |",
      [
        {
          kind: "table",
          rows: [
            ["Sujet", "Qui", "Quand"],
            ["Budget", "Léa", ""],
            ["Planning", "", ""],
          ],
        },
      ],
    ],
    ["a line with two pipes starts a table", "a | b | c", [{ kind: "table", rows: [["a", "b", "c"]] }]],
    [
      "rows without any cell are dropped",
      "| a | b |\n|  |  |\n| <b>c</b> | _d_ |",
      [
        {
          kind: "table",
          rows: [
            ["a", "b"],
            ["c", "d"],
          ],
        },
      ],
    ],
    ["a bullet alone is dropped, a bullet with text kept", "•\n• Point\n- \n-", [{ kind: "bullet", text: "Point", depth: 0 }]],
    [
      "headings by level, numbered items, quotes",
      "# Un\n#### Quatre\n2. Deux\n> cité\n> encore",
      [
        { kind: "heading", level: 1, text: "Un" },
        { kind: "heading", level: 4, text: "Quatre" },
        { kind: "numbered", number: "2", text: "Deux", depth: 0 },
        { kind: "quote", lines: ["cité", "encore"] },
      ],
    ],
    ["escaped punctuation loses its backslash", "Fin\\. Voir \\(note\\)", [{ kind: "paragraph", text: "Fin. Voir (note)" }]],
  ])("%s", (_what, text, blocks) => {
    expect(layoutBlocks(text)).toEqual(blocks);
  });

  it("a rule of underscores is a rule; a blank line between quotes continues the quote", () => {
    expect(parseBlocks(["___", "> a", "", "> b"])).toEqual([{ kind: "rule" }, { kind: "quote", lines: ["a", "", "b"] }]);
  });
});

describe("inline emphasis", () => {
  it.each([
    [
      "***tout*** puis **gras**",
      [
        ["tout", true, true],
        [" puis ", false, false],
        ["gras", true, false],
      ],
    ],
    [
      "un *mot* et _autre_",
      [
        ["un ", false, false],
        ["mot", false, true],
        [" et ", false, false],
        ["autre", false, true],
      ],
    ],
    ["nom_de_variable reste", [["nom_de_variable reste", false, false]]],
  ])("%s", (text, expected) => {
    expect(parseInline(text).map((s) => [s.text, s.bold, s.italic])).toEqual(expected);
  });
});

describe("the plain style's text", () => {
  it.each([
    ["the text before the first level-1 heading is kept", "Préambule\n# Titre\nCorps", "Préambule\n# Titre\nCorps"],
    ["the whole text when it has no level-1 heading", "## Points\nCorps", "## Points\nCorps"],
    ["bold marks are kept, longer runs of asterisks become two", "# T\n**gras** et ****fort****", "# T\n**gras** et **fort**"],
    ["a chevron line becomes a quote, a dash line a rule", "# T\n» dit\n——", "# T\n> dit\n---"],
    ["a fence is removed, a bare number emptied", "```md\n# T\n3.\nfin\n```", "# T\n\nfin"],
  ])("%s", (_what, text, expected) => {
    expect(preparePlainText(text)).toBe(expected);
  });
});

describe("colours", () => {
  it.each([
    ["#1e3a5f", [30, 58, 95]],
    ["fff", [255, 255, 255]],
    ["  #ABC ", [170, 187, 204]],
    // Where the template editor would pad or cut, a document takes the
    // fallback colour.
    ["#12", [25, 118, 210]],
    ["#12345678", [25, 118, 210]],
    ["", [25, 118, 210]],
    ["bleu", [25, 118, 210]],
  ])("%j", (hex, rgb) => {
    expect(hexToRgb(hex)).toEqual(rgb);
  });
});

describe("the transcript's copy", () => {
  it("name, date in italics, each speaker in bold with the time when known", () => {
    const entries = [
      { speaker: "Léa", text: "Bonjour.", timestamp: "00:01" },
      { speaker: "Hugo", text: "Salut." },
    ];
    expect(transcriptCopyMarkdown(entries, "Point", "12/03/2026")).toBe("# Point\n*12/03/2026*\n\n**Léa** *(00:01)*\nBonjour.\n\n**Hugo**\nSalut.");
  });
});

it("a template layout drops a fence around the whole summary", () => {
  expect(prepareLayoutLines("```markdown\n# Titre\nCorps\n```")).toEqual(["# Titre", "Corps"]);
});
