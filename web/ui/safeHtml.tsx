// The one door for HTML that did not come from the page's own code (the
// backend's Markdown turned into HTML, say). The page holds the desktop
// bridge, so nothing runnable may pass: an allow-list of the rich-text
// elements, links to http, https and mailto only, a colour as the one style,
// no pictures, frames, forms or event attributes. Everything that puts HTML
// into the page goes through here; no other module sets inner HTML.

import DOMPurify, { type UponSanitizeAttributeHook } from "dompurify";

const ALLOWED_TAGS = [
  "p",
  "br",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "strong",
  "b",
  "em",
  "i",
  "u",
  "s",
  "del",
  "strike",
  "mark",
  "span",
  "code",
  "pre",
  "blockquote",
  "hr",
  "a",
  "ul",
  "ol",
  "li",
  "table",
  "thead",
  "tbody",
  "tfoot",
  "tr",
  "th",
  "td",
  "colgroup",
  "col",
];
export const isAllowedTag = (name: string) => ALLOWED_TAGS.includes(name.toLowerCase());

const ALLOWED_ATTR = ["href", "style", "colspan", "rowspan", "start"];
const ALLOWED_URI_REGEXP = /^(?:https?|mailto):/i;

// A colour the way editors and browsers write one: #hex, rgb()/rgba() or a name.
const COLOUR = /^(?:#[0-9a-f]{3,8}|rgba?\(\s*[\d.]+%?\s*(?:,\s*[\d.]+%?\s*){2,3}\)|[a-z]{3,30})$/i;

export function colourOfStyle(style: string): string | null {
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    if (declaration.slice(0, colon).trim().toLowerCase() !== "color") continue;
    const value = declaration.slice(colon + 1).trim();
    if (COLOUR.test(value)) return value;
  }
  return null;
}

// A span keeps its colour alone; no other element keeps a style.
const keepColourOnly: UponSanitizeAttributeHook = (node, data) => {
  if (data.attrName !== "style") return;
  const colour = node.nodeName === "SPAN" ? colourOfStyle(data.attrValue) : null;
  if (colour === null) data.keepAttr = false;
  else data.attrValue = `color: ${colour}`;
};

let purifier: ReturnType<typeof DOMPurify> | null = null;

function thePurifier() {
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.addHook("uponSanitizeAttribute", keepColourOnly);
  }
  return purifier;
}

export function sanitizeHtml(html: string): string {
  return thePurifier().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOWED_URI_REGEXP,
    // Values that are no addresses, spared the address check.
    ADD_URI_SAFE_ATTR: ["colspan", "rowspan", "start"],
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    RETURN_TRUSTED_TYPE: false,
  });
}

export function SafeHtml({ html, className }: { html: string; className?: string }) {
  return <div className={className} dangerouslySetInnerHTML={{ __html: sanitizeHtml(html) }} />;
}
