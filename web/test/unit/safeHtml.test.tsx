import "./support/purifyInHappyDom";

import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";

import { markdownToHtml, rawHtmlAsWritten } from "../../ui/richText/markdown";
import { SafeHtml, sanitizeHtml } from "../../ui/safeHtml";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const web = join(import.meta.dirname, "../..");

const cases: [string, string, string][] = [
  ["a picture with a handler", '<p>avant<img src=x onerror="alert(1)">après</p>', "<p>avantaprès</p>"],
  ["a javascript: link", '<a href="javascript:alert(1)">clic</a>', "<a>clic</a>"],
  ["a span's colour kept, its other styles dropped", '<span style="color:red;position:fixed">c</span>', '<span style="color: red">c</span>'],
  ["a style on anything but a span", '<p style="color:red">p</p>', "<p>p</p>"],
  ["a colour that is not one", '<span style="color: expression(alert(1))">x</span>', "<span>x</span>"],
  ["event attributes", '<p onclick="alert(1)" onmouseover="alert(2)">p</p>', "<p>p</p>"],
  ["a script", "<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"],
  ["a form and its field", '<form action="https://x"><input name="q"></form><p>fin</p>', "<p>fin</p>"],
  ["an svg", '<svg><a href="javascript:alert(1)"><text>t</text></a></svg><p>fin</p>', "<p>fin</p>"],
  [
    "links to http, https and mailto",
    '<a href="http://a.fr">1</a><a href="https://b.fr" target="_blank">2</a><a href="mailto:c@d.fr">3</a>',
    '<a href="http://a.fr">1</a><a href="https://b.fr">2</a><a href="mailto:c@d.fr">3</a>',
  ],
  ["other addresses", '<a href="data:text/html,x">1</a><a href="/relatif">2</a><a href="vbscript:x">3</a>', "<a>1</a><a>2</a><a>3</a>"],
  [
    "the editor's own elements",
    '<h2>T</h2><p><strong>b</strong><em>i</em><u>u</u><s>s</s><mark>m</mark></p><ul><li>l</li></ul><table><tbody><tr><th colspan="2">h</th></tr></tbody></table>',
    '<h2>T</h2><p><strong>b</strong><em>i</em><u>u</u><s>s</s><mark>m</mark></p><ul><li>l</li></ul><table><tbody><tr><th colspan="2">h</th></tr></tbody></table>',
  ],
];

describe("the sanitiser", () => {
  it.each(cases)("%s", (_case, html, kept) => {
    expect(sanitizeHtml(html)).toBe(kept);
  });

  // Every value below passes the address check (it starts with an allowed
  // scheme: "https:" before a script is a label), so only the allow-lists
  // themselves stand between it and the page: an attribute or an element
  // added to them shows here.
  it("keeps exactly its own attributes, whatever their values", () => {
    const names = [
      "href",
      "style",
      "colspan",
      "rowspan",
      "start",
      "onclick",
      "onerror",
      "onload",
      "onmouseover",
      "onfocus",
      "onpointerenter",
      "onanimationstart",
      "ontoggle",
      "onbegin",
      "id",
      "class",
      "name",
      "title",
      "lang",
      "dir",
      "tabindex",
      "role",
      "slot",
      "is",
      "nonce",
      "part",
      "target",
      "rel",
      "download",
      "ping",
      "hreflang",
      "type",
      "src",
      "srcset",
      "srcdoc",
      "action",
      "formaction",
      "background",
      "poster",
      "cite",
      "xlink:href",
      "xmlns",
      "width",
      "height",
      "align",
      "value",
      "data-x",
      "aria-label",
      "popover",
      "inert",
    ];
    const kept = names.filter((name) => {
      const holder = document.createElement("div");
      holder.innerHTML = sanitizeHtml(`<a ${name}="https:alert(1)">t</a>`);
      return holder.querySelector("a")?.getAttribute(name) === "https:alert(1)";
    });
    // A style only ever keeps a colour, and this value is none; the library
    // empties an "is" it cannot remove.
    expect(kept).toEqual(["href", "colspan", "rowspan", "start"]);
    expect(sanitizeHtml('<p onclick="https:alert(1)" onmouseover="mailto:alert(2)">p</p>')).toBe("<p>p</p>");
    expect(sanitizeHtml('<a href="https://a.fr" onclick="https:alert(1)" target="https://b.fr">a</a>')).toBe('<a href="https://a.fr">a</a>');
    expect(sanitizeHtml('<span style="color: red" onfocus="https:alert(1)" tabindex="0">s</span>')).toBe('<span style="color: red">s</span>');
  });

  it("keeps exactly its own elements, even those its library allows by default", () => {
    const own = ["p", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "b", "em", "i", "u", "s", "del", "strike", "mark", "span", "code", "pre", "blockquote", "a", "ul", "ol", "li"];
    const others = [
      "img",
      "video",
      "audio",
      "source",
      "track",
      "picture",
      "iframe",
      "object",
      "embed",
      "link",
      "base",
      "meta",
      "form",
      "input",
      "button",
      "select",
      "option",
      "textarea",
      "label",
      "fieldset",
      "output",
      "div",
      "section",
      "article",
      "aside",
      "nav",
      "header",
      "footer",
      "main",
      "figure",
      "figcaption",
      "details",
      "summary",
      "dialog",
      "abbr",
      "sub",
      "sup",
      "small",
      "big",
      "font",
      "center",
      "q",
      "cite",
      "dfn",
      "kbd",
      "samp",
      "var",
      "time",
      "ins",
      "bdi",
      "bdo",
      "wbr",
      "dl",
      "dt",
      "dd",
      "menu",
      "area",
      "map",
      "canvas",
      "template",
      "slot",
      "style",
      "script",
      "noscript",
      "svg",
      "math",
    ];
    const kept = [...own, ...others].filter((tag) => {
      const holder = document.createElement("div");
      holder.innerHTML = sanitizeHtml(`<${tag}>t</${tag}>`);
      return holder.getElementsByTagName(tag).length > 0;
    });
    expect(kept).toEqual(own);
    // The table's and the line's own elements, which need their place.
    const table = "<table><colgroup><col></colgroup><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table><p>a<br>b</p><hr>";
    expect(sanitizeHtml(table)).toBe(table);
  });

  it("stands between the backend's Markdown and the editor", () => {
    const markdown = 'Résumé <img src=x onerror="alert(1)"> [lien](javascript:alert(1)) <span style="color:red;position:fixed">rouge</span>';
    expect(markdownToHtml(markdown).trim()).toBe('<p>Résumé &lt;img src=x onerror="alert(1)"&gt; <a>lien</a> <span style="color: red">rouge</span></p>');
  });

  it.each([
    ["the editor's underline", "<u>", "<u>"],
    ["a closing tag of an allowed element", "</span>", "</span>"],
    ["a coloured span", '<span style="color: red">', '<span style="color: red">'],
    ["a line break", "<br>", "<br>"],
    ["a link with its address alone", '<a href="https://exemple.fr">', '<a href="https://exemple.fr">'],
    ["a picture", "<img src=x onerror=y()>", "&lt;img src=x onerror=y()&gt;"],
    ["a script", "<script>", "&lt;script&gt;"],
    ["a link with a handler", '<a href="https://x.fr" onclick="y()">', "&lt;a href=&quot;https://x.fr&quot; onclick=&quot;y()&quot;&gt;"],
    ["an allowed element with a handler", "<p onclick=y()>", "&lt;p onclick=y()&gt;"],
    ["a tag left open", "<img src=x onerror=y()", "&lt;img src=x onerror=y()"],
  ])("writes raw HTML in the Markdown as the editor's own or as text: %s", (_case, raw, written) => {
    expect(rawHtmlAsWritten(raw)).toBe(written);
  });

  it("shows a block of raw HTML as its text", () => {
    expect(markdownToHtml('<div onclick="x()">bloc</div>').trim()).toBe("&lt;div onclick=&quot;x()&quot;&gt;bloc&lt;/div&gt;");
  });

  it("is what SafeHtml shows", () => {
    const host = document.createElement("div");
    const root = createRoot(host);
    act(() => root.render(<SafeHtml html={'<p onclick="x()">texte<img src=x onerror="alert(1)"></p>'} />));
    expect(host.innerHTML).toBe("<div><p>texte</p></div>");
    act(() => root.unmount());
  });
});

it("leaves dangerouslySetInnerHTML to the sanitiser module alone", () => {
  const allowed = new Set(["ui/safeHtml.tsx"]);
  const sources = readdirSync(web, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() && /\.(ts|tsx|js|jsx|mjs)$/.test(e.name))
    .map((e) => relative(web, join(e.parentPath, e.name)))
    .filter((path) => !/^(node_modules|dist|test)\//.test(path));
  const using = sources.filter((path) => /dangerouslySetInnerHTML|\.innerHTML\s*=|outerHTML\s*=|insertAdjacentHTML/.test(readFileSync(join(web, path), "utf8")));
  expect(using.filter((path) => !allowed.has(path))).toEqual([]);
  expect(using).toContain("ui/safeHtml.tsx");
});
