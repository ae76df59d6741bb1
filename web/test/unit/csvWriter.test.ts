import { describe, expect, it } from "vitest";

import { csvDocument, csvLine, inertText, type CsvCell, type CsvLineEnd, type CsvShape } from "../../ui/csv";

describe("one line", () => {
  it.each<[CsvShape, CsvCell[], string]>([
    ["quoted", ["a", "b"], '"a";"b"'],
    ["quoted", ['dit "oui"', ""], '"dit ""oui""";""'],
    ["quoted", [3, null, undefined, true], '"3";"";"";"true"'],
    ["quoted", ["a;b", "x,y"], '"a;b";"x,y"'],
    ["plain", ["a", "b"], "a,b"],
    ["plain", ["Dupont, Léa", "ok"], '"Dupont, Léa",ok'],
    ["plain", ['dit "oui"'], '"dit ""oui"""'],
    ["plain", ["deux\nlignes"], '"deux\nlignes"'],
    ["plain", ["a;b", 42, null], '"a;b",42,'],
    ["plain", ["un\tdeux", "un\rdeux"], '"un\tdeux","un\rdeux"'],
  ])("%s %j -> %s", (shape, cells, line) => {
    expect(csvLine(cells, shape)).toBe(line);
  });
});

describe("cells a spreadsheet would run", () => {
  it.each<[CsvCell, string]>([
    ["=1+1", "'=1+1"],
    ["+33 6 12", "'+33 6 12"],
    ["-x", "'-x"],
    ["@SUM(A1)", "'@SUM(A1)"],
    ["\tcmd", "'\tcmd"],
    ["\rcmd", "'\rcmd"],
    ["a=1", "a=1"],
    ["Réunion;=1+1", "Réunion;'=1+1"],
    ["Réunion\r=1+1", "Réunion\r'=1+1"],
    ["a,-b\n+c\r\n@d", "a,'-b\n'+c\r\n'@d"],
    ['a;"=1', "a;\"'=1"],
    ['"=1', "\"'=1"],
    ["a;;\tb", "a;;'\tb"],
    ["a;\r=b", "a;'\r'=b"],
    ["a - b, c", "a - b, c"],
    ["Réunion;", "Réunion;'"],
    ['a,"', "a,\"'"],
    [-3, "-3"],
    [0, "0"],
    ["", ""],
  ])("%j -> %j", (cell, text) => {
    expect(inertText(cell)).toBe(text);
  });

  it("a formula is made inert in both shapes, inside the quotes", () => {
    expect(csvLine(['=HYPERLINK("x")', -3], "quoted")).toBe('"\'=HYPERLINK(""x"")";"-3"');
    expect(csvLine(["=1+1", -3], "plain")).toBe("'=1+1,-3");
  });
});

it.each<[CsvShape, string]>([
  ["quoted", '\uFEFF"id";"nom"\n"1";"Léa"\n"2";"Marc"'],
  ["plain", "\uFEFFid,nom\n1,Léa\n2,Marc"],
])("the %s document starts with the mark and joins its lines with line feeds", (shape, text) => {
  const document = csvDocument(
    ["id", "nom"],
    [
      [1, "Léa"],
      [2, "Marc"],
    ],
    shape,
  );
  expect(document).toBe(text);
  expect(document).not.toContain("\r");
  expect([...new TextEncoder().encode(document).slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
});

describe("a file whose lines end with carriage return and line feed", () => {
  it.each<[CsvCell[], string]>([
    [["a", "b"], "a,b"],
    [["un\rdeux"], '"un\rdeux"'],
    [["un\r\ndeux"], '"un\r\ndeux"'],
    [["x,y", 'dit "oui"'], '"x,y","dit ""oui"""'],
  ])("%j -> %j", (cells, line) => {
    expect(csvDocument(["t"], [cells], "plain", "\r\n")).toBe(`\uFEFFt\r\n${line}`);
  });

  it("joins its lines with CR LF after the mark; a bare CR is quoted whatever the line ending", () => {
    expect(
      csvDocument(
        ["id", "nom"],
        [
          [1, "Léa"],
          [2, "Marc"],
        ],
        "plain",
        "\r\n",
      ),
    ).toBe("\uFEFFid,nom\r\n1,Léa\r\n2,Marc");
    expect(csvDocument(["t"], [["un\rdeux"]], "plain")).toBe('\uFEFFt\n"un\rdeux"');
  });
});

// A reader as RFC 4180 has it, lenient as spreadsheets are: a field that
// starts with a double quote runs to the closing one ("" inside is one),
// what follows it up to the separator is kept; a double quote elsewhere is
// a character; outside quotes CR LF, a bare CR or a bare LF ends a line.
function readCsv(text: string, separator: "," | ";"): string[][] {
  const lines: string[][] = [];
  let line: string[] = [];
  let field = "";
  let state: "start" | "unquoted" | "quoted" | "closed" = "start";
  const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
  for (let at = 0; at < body.length; at++) {
    const c = body.charAt(at);
    if (state === "quoted") {
      if (c !== '"') field += c;
      else if (body.charAt(at + 1) === '"') {
        field += '"';
        at++;
      } else state = "closed";
    } else if (c === separator) {
      line.push(field);
      field = "";
      state = "start";
    } else if (c === "\r" || c === "\n") {
      line.push(field);
      lines.push(line);
      line = [];
      field = "";
      state = "start";
      if (c === "\r" && body.charAt(at + 1) === "\n") at++;
    } else if (c === '"' && state === "start") {
      state = "quoted";
    } else {
      field += c;
      if (state === "start") state = "unquoted";
    }
  }
  if (state !== "start" || field !== "" || line.length > 0) {
    line.push(field);
    lines.push(line);
  }
  return lines;
}

describe('files read back by a spreadsheet splitting on "," or on ";"', () => {
  const values: CsvCell[] = [
    "Réunion\r=1+1",
    "Réunion;=1+1",
    "Réunion,=1+1",
    'Réunion;=HYPERLINK("https://x";"y");fin',
    "a\n-1",
    "x\r\n@SUM(A1)",
    "\t=cmd",
    "\r=cmd",
    "=1",
    '"=1',
    '""+1',
    'a;"=1',
    'a,"=1',
    'a;""+1',
    'a";=1',
    'a",@1',
    'a"\r=1',
    "a;\tb",
    "a;\rb",
    ";;=",
    ",,+",
    "a;",
    "a,",
    '"',
    "Dupont, Léa",
    'dit "oui"',
    "ok",
    "",
    -3,
    0,
    2.5,
    null,
    true,
  ];
  // Each value first, in the middle and last of a line, and beside itself.
  const rows: CsvCell[][] = values.flatMap((value) => [
    [value, 1],
    [1, value, "fin"],
    ["x", value],
    [value, value],
  ]);
  // A cell that starts with a number the program wrote is no user's text.
  const startsAFormula = (cell: string) => /^[=+\-@\t\r]/.test(cell) && !/^-?\d+(\.\d+)?([,;]|$)/.test(cell);

  describe.each<CsvShape>(["plain", "quoted"])("the %s shape", (shape) => {
    it.each<CsvLineEnd>(["\n", "\r\n"])("with the line ending %j", (lineEnd) => {
      const file = csvDocument(["id", "titre", "fin"], rows, shape, lineEnd);
      for (const separator of [",", ";"] as const) {
        for (const line of readCsv(file, separator)) {
          for (const cell of line) expect(startsAFormula(cell), `${JSON.stringify(cell)} read with ${separator}`).toBe(false);
        }
      }
      // Read with its own separator, the file gives back every line and cell.
      const own = readCsv(file, shape === "plain" ? "," : ";");
      expect(own).toEqual([["id", "titre", "fin"], ...rows.map((row) => row.map((cell) => inertText(cell)))]);
    });
  });

  it("the reader splits as a spreadsheet does", () => {
    expect(readCsv('\uFEFFa,"b,c"\r\n"d""e"x,f\rg\nh', ",")).toEqual([["a", "b,c"], ['d"ex', "f"], ["g"], ["h"]]);
    expect(readCsv('x,"a;=1"', ";")).toEqual([['x,"a', '=1"']]);
  });
});
