import { describe, expect, it } from "vitest";

import { csvDocument, csvLine, inertText, type CsvCell, type CsvShape } from "../../ui/csv";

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
    ["plain", ["a;b", 42, null], "a;b,42,"],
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
    [-3, "-3"],
    [0, "0"],
    ["", ""],
  ])("%j -> %j", (cell, text) => {
    expect(inertText(cell)).toBe(text);
  });

  it("a formula is made inert in both shapes, inside the quotes", () => {
    expect(csvLine(["=HYPERLINK(\"x\")", -3], "quoted")).toBe('"\'=HYPERLINK(""x"")";"-3"');
    expect(csvLine(["=1+1", -3], "plain")).toBe("'=1+1,-3");
  });
});

it.each<[CsvShape, string]>([
  ["quoted", '\uFEFF"id";"nom"\n"1";"Léa"\n"2";"Marc"'],
  ["plain", "\uFEFFid,nom\n1,Léa\n2,Marc"],
])("the %s document starts with the mark and joins its lines with line feeds", (shape, text) => {
  const document = csvDocument(["id", "nom"], [[1, "Léa"], [2, "Marc"]], shape);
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
    expect(csvLine(cells, "plain", "\r\n")).toBe(line);
  });

  it("joins its lines with CR LF after the mark, where the default file keeps a bare CR unquoted", () => {
    expect(csvDocument(["id", "nom"], [[1, "Léa"], [2, "Marc"]], "plain", "\r\n")).toBe("\uFEFFid,nom\r\n1,Léa\r\n2,Marc");
    expect(csvLine(["un\rdeux"], "plain")).toBe("un\rdeux");
  });
});
