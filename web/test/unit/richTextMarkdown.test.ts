import "./support/purifyInHappyDom";

import { describe, expect, it } from "vitest";

import { htmlToMarkdown, markdownToHtml, sameText } from "../../ui/richText/markdown";

describe("the editor's HTML written as Markdown", () => {
  it.each([
    [
      "a table headed by its header cells, rows padded to the widest",
      "<table><tbody><tr><th><p>A</p></th><th><p>B</p></th></tr><tr><td><p>1</p></td><td><p>2</p></td><td><p>3</p></td></tr><tr><td><p>4</p></td></tr></tbody></table>",
      "| A | B |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| 4 |  |  |",
    ],
    ["a table without header cells, its first row taken as the header", "<table><tr><td>x</td><td>y</td></tr><tr><td>1</td><td>2</td></tr></table>", "| x | y |\n| --- | --- |\n| 1 | 2 |"],
    ["a header row alone: the header and the separator", "<table><thead><tr><th>Seul</th></tr></thead></table>", "| Seul |\n| --- |"],
    [
      "column groups dropped, cell text trimmed, its lines joined, pipes kept as text",
      '<table style="min-width: 50px"><colgroup><col style="min-width: 25px"><col></colgroup><tbody><tr><th><p> A </p><p>suite</p></th><th><p>a|b</p></th></tr></tbody></table>',
      "| A suite | a\\|b |\n| --- | --- |",
    ],
    ["blank lines around a table", "<p>avant</p><table><tr><th>T</th></tr></table><p>après</p>", "avant\n\n| T |\n| --- |\n\naprès"],
    ["underline as an HTML element", "<p><u>souligné</u></p>", "<u>souligné</u>"],
    ["highlight between ==", "<p><mark>important</mark></p>", "==important=="],
    ["a coloured span with its colour alone", '<p><span style="color: #ff0000; font-size: 20px">rouge</span></p>', '<span style="color: #ff0000">rouge</span>'],
    ["a span without colour as its text", '<p><span style="font-size: 20px">texte</span></p>', "texte"],
    ["headings with # marks", "<h1>Un</h1><h3>Trois</h3>", "# Un\n\n### Trois"],
    ["emphasis and strong", "<p><em>a</em> <strong>b</strong> <s>c</s></p>", "*a* **b** ~~c~~"],
    ["bullets and numbers", "<ul><li><p>un</p><ul><li><p>sous</p></li></ul></li><li><p>deux</p></li></ul><ol><li><p>premier</p></li></ol>", "- un\n  - sous\n- deux\n\n1. premier"],
    ["fenced code", "<pre><code>let a = 1;</code></pre>", "```\nlet a = 1;\n```"],
    ["a link", '<p><a href="https://exemple.fr">site</a></p>', "[site](https://exemple.fr)"],
  ])("%s", (_case, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });

  it.each(["", "   ", "<p></p>", "<p> </p>", "<p><br></p>"])("writes the empty document %j as an empty text", (html) => {
    expect(htmlToMarkdown(html)).toBe("");
  });
});

describe("Markdown read for the editor", () => {
  it.each([
    ["one line break does not break the line", "a\nb", "<p>a\nb</p>"],
    ["underscores inside words stay literal", "snake_case_nom", "<p>snake_case_nom</p>"],
    ["a table with its header", "| A |\n| --- |\n| 1 |", "<table>\n<thead>\n<tr>\n<th>A</th>\n</tr>\n</thead>\n<tbody><tr>\n<td>1</td>\n</tr>\n</tbody></table>\n"],
    ["strike-through", "~~non~~", "<p><del>non</del></p>"],
    ["the highlight the editor writes", "==oui==", "<p><mark>oui</mark></p>"],
    ["a heading from level 1", "# Titre", "<h1>Titre</h1>"],
    ["an empty text: one empty paragraph", "  \n ", "<p></p>"],
  ])("%s", (_case, markdown, html) => {
    expect(markdownToHtml(markdown).trim()).toBe(html.trim());
  });
});

it.each([
  ["a  b\n", " a b", true],
  ["| A |  B |", "| A | B |", true],
  ["a b", "ab", false],
])("%j and %j are the same text: %s", (a, b, same) => {
  expect(sameText(a, b)).toBe(same);
});
