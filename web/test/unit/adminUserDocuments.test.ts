// The user-base exports read back by the tools a user's system has: unzip for
// the workbook, pdfinfo and pdftotext (poppler-utils) for the PDF.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, expect, it } from "vitest";

import type { ExportedUser } from "../../admin/operations/statistics";
import { recipientsCsv, recipientsWorkbook, usersCsv, usersPdf, usersWorkbook } from "../../admin/users/userDocuments";

const folder = mkdtempSync(join(tmpdir(), "vantrel-user-exports-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function written(name: string, bytes: Uint8Array): string {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}
const unzipped = (bytes: Uint8Array, member: string) => execFileSync("unzip", ["-p", written("out.xlsx", bytes), member], { encoding: "utf8", maxBuffer: 1 << 28 });

const user = (index: number): ExportedUser => ({
  email: `user${index}@exemple.fr`,
  full_name: index === 0 ? "=1+1" : `Utilisateur ${index}`,
  company_name: index === 0 ? "@SUM(A1)" : "Atelier",
  is_active: index % 2 === 0,
  onboarding_completed: true,
  meeting_count: index % 7,
  created_at: "2026-03-04T10:00:00Z",
});

it("a workbook of 25,000 users holds no formula and keeps typed formulas as text", async () => {
  const users = Array.from({ length: 25_000 }, (_, index) => user(index));
  const bytes = await usersWorkbook(users);
  const sheet = unzipped(bytes, "xl/worksheets/sheet1.xml");
  expect(sheet).not.toMatch(/<f[ >]/);
  expect(sheet.match(/<row /g)).toHaveLength(25_001);
  const book = unzipped(bytes, "xl/workbook.xml");
  expect(book).toContain('name="Utilisateurs"');
  // The texts sit in the shared strings (or inline): "=1+1" is one of them.
  const strings = unzipped(bytes, "xl/sharedStrings.xml") + sheet;
  expect(strings).toContain(">=1+1<");
  expect(strings).toContain(">@SUM(A1)<");
}, 180_000);

it("the onboarding workbook has the one sheet and the recipients' columns", async () => {
  const bytes = await recipientsWorkbook([{ id: 1, email: "=a@b.fr", status: "student" }]);
  const text = unzipped(bytes, "xl/sharedStrings.xml");
  expect(text).toContain("Statut questionnaire");
  expect(text).toContain(">=a@b.fr<");
  expect(unzipped(bytes, "xl/worksheets/sheet1.xml")).not.toMatch(/<f[ >]/);
});

it("the PDF of 100 users spans several pages and cuts a 70-character e-mail to 33 characters and …", () => {
  const users = [{ ...user(1), email: `${"a".repeat(61)}@exemp.fr` }, ...Array.from({ length: 99 }, (_, index) => user(index + 2))];
  expect(users[0]?.email).toHaveLength(70);
  const path = written("users.pdf", usersPdf(users, new Date("2026-12-16T10:00:00Z")));
  const pages = Number(/^Pages:\s+(\d+)/m.exec(execFileSync("pdfinfo", [path], { encoding: "utf8" }))?.[1]);
  expect(pages).toBeGreaterThan(1);
  const text = execFileSync("pdftotext", ["-raw", path, "-"], { encoding: "utf8" });
  expect(text).toContain("Vantrel — Utilisateurs (100)");
  expect(text).toContain(`${"a".repeat(33)}…`);
  expect(text).not.toContain("a".repeat(34));
  expect(text).toContain("Onboarding");
  expect(text).toContain("user100@exemple.fr");
});

it.each([
  ["users", () => usersCsv([user(0)])],
  ["recipients", () => recipientsCsv([{ id: 1, full_name: "-x", company_name: 'Le "Bon" Coin' }])],
])("the %s CSV is quoted with semicolons, marked and guarded", (_, build) => {
  const text = build();
  expect(text.startsWith('\uFEFF"Email";"Nom";')).toBe(true);
  expect(text).not.toContain("\r");
  expect(text).toMatch(/"'(=1\+1|-x)"/);
});
