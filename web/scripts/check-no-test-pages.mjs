// The program's own build holds none of the pages only the tests open: no
// file of it names a path under /__checks/ (web/app/routes.tsx keeps them to
// the tests' build).
//
//   node scripts/check-no-test-pages.mjs DIST   prints each file that does,
//                                               exits 1 on any

import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export function filesNamingTestPages(dist) {
  return readdirSync(dist, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.(js|html|json)$/.test(entry.name))
    .map((entry) => join(entry.parentPath, entry.name))
    .filter((file) => readFileSync(file, "utf8").includes("__checks/"))
    .map((file) => relative(dist, file));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dist = process.argv[2];
  if (!dist) {
    console.error("usage: check-no-test-pages.mjs DIST");
    process.exit(2);
  }
  const files = filesNamingTestPages(dist);
  for (const file of files) console.error(`web dist: ${file}: names a test page (__checks/)`);
  process.exit(files.length === 0 ? 0 : 1);
}
