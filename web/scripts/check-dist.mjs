// The rules the built page must keep before the program embeds it:
// - only files of the types the program's asset server knows (it answers
//   an unknown extension as text/html);
// - no source maps;
// - no inline script and no nonce placeholder in index.html (the policy
//   admits neither);
// - nothing under "/.vantrel/" (the program answers that path itself).
//
//   node scripts/check-dist.mjs DIST      prints each fault, exits 1 on any

import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const KNOWN_EXTENSIONS = ["js", "css", "html", "json", "svg", "png", "jpeg", "jpg", "webp", "wasm", "woff2", "ico"];

function filesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name));
}

// Every <script> of the page that has no src, whatever its contents.
function inlineScripts(html) {
  return [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)].filter(([, attributes]) => !/\bsrc\s*=/i.test(attributes));
}

export function distFaults(dist) {
  const faults = [];
  for (const file of filesUnder(dist)) {
    const path = relative(dist, file).split(sep).join("/");
    const extension = path.includes(".") ? path.slice(path.lastIndexOf(".") + 1).toLowerCase() : "";
    if (path.split("/")[0] === ".vantrel") faults.push(`${path}: nothing may live under /.vantrel/`);
    if (extension === "map") faults.push(`${path}: no source maps`);
    else if (!KNOWN_EXTENSIONS.includes(extension)) faults.push(`${path}: type .${extension} is not one the program serves`);
  }
  let html = "";
  try {
    html = readFileSync(join(dist, "index.html"), "utf8");
  } catch {
    faults.push("index.html: missing");
  }
  if (inlineScripts(html).length > 0) faults.push("index.html: inline script");
  if (/__VANTREL_(SCRIPT|STYLE)_NONCE__/.test(html)) faults.push("index.html: nonce placeholder");
  if (/\bon[a-z]+\s*=/i.test(html.replace(/<script[\s\S]*?<\/script>/gi, ""))) faults.push("index.html: inline event handler");
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dist = process.argv[2];
  if (!dist) {
    console.error("usage: check-dist.mjs DIST");
    process.exit(2);
  }
  const faults = distFaults(dist);
  for (const fault of faults) console.error(`web dist: ${fault}`);
  process.exit(faults.length === 0 ? 0 : 1);
}
