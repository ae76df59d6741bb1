// Sums up where the page tests' time went, from the lines the suite wrote
// (one a test, test/pages/timings.ts) into the folder given:
//   node scripts/page-timings.mjs FOLDER [--slowest N]
// prints each phase's total and its mean a test, then the N slowest tests
// (10 by default) with their own split.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const PHASES = ["world", "context", "page", "navigation", "stand-in", "clock", "axe", "teardown"];

const [folder, flag, count] = process.argv.slice(2);
if (!folder) {
  console.error("usage: page-timings.mjs FOLDER [--slowest N]");
  process.exit(2);
}
const slowest = flag === "--slowest" ? Number(count) : 10;
if (!existsSync(folder)) {
  console.log("page tests: no timings recorded");
  process.exit(0);
}

const tests = readdirSync(folder)
  .filter((name) => name.endsWith(".jsonl"))
  .flatMap((name) => readFileSync(join(folder, name), "utf8").split("\n").filter(Boolean))
  .map((line) => JSON.parse(line));
if (tests.length === 0) {
  console.log("page tests: no timings recorded");
  process.exit(0);
}

const seconds = (ms) => (ms / 1000).toFixed(1);
const own = (test) => test.total - PHASES.reduce((sum, phase) => sum + (phase === "world" ? 0 : test.phases[phase] ?? 0), 0);
const total = tests.reduce((sum, test) => sum + test.total, 0);
const workers = new Set(tests.map((test) => test.worker)).size;

console.log(`page tests: ${tests.length} tests in ${workers} worker(s), ${seconds(total)} s of test time`);
const rows = [...PHASES.map((phase) => [phase, tests.reduce((sum, test) => sum + (test.phases[phase] ?? 0), 0)]),
  ["own waits", tests.reduce((sum, test) => sum + own(test), 0)]];
for (const [phase, ms] of rows) {
  const share = phase === "world" ? "" : ` (${((100 * ms) / total).toFixed(0)} %)`;
  console.log(`  ${phase.padEnd(11)} ${seconds(ms).padStart(8)} s, ${(ms / tests.length).toFixed(0).padStart(6)} ms a test${share}`);
}
console.log(`page tests: the ${Math.min(slowest, tests.length)} slowest`);
for (const test of [...tests].sort((a, b) => b.total - a.total).slice(0, slowest)) {
  const split = [...PHASES.filter((phase) => test.phases[phase]).map((phase) => `${phase} ${seconds(test.phases[phase])}`),
    `own ${seconds(own(test))}`].join(", ");
  console.log(`  ${seconds(test.total).padStart(6)} s  ${test.file} › ${test.name}  [${split}]`);
}
