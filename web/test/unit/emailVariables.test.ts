import { expect, it } from "vitest";

import { appendVariable, parseDelayDays, toEditorText, toStoredText, withSampleValues } from "../../admin/emailVariables";

it.each([
  ["Bonjour {{prenom}}", "Bonjour @prenom"],
  ['<img src="{{logo_url}}"> {{nom}}', '<img src="@logo_url"> @nom'],
  ["{{annee}}-{{date}} {{heure}} {{email}}", "@annee-@date @heure @email"],
  ["{{inconnu}} reste", "{{inconnu}} reste"],
])("%s is edited as %s, and stored back as it was", (stored, edited) => {
  expect(toEditorText(stored)).toBe(edited);
  expect(toStoredText(edited)).toBe(stored);
});

it("a chip appends its variable; the free preview replaces each variable by a sample value", () => {
  expect(appendVariable("Bonjour ", "prenom")).toBe("Bonjour @prenom");
  const values = { nom: "Camille Martin", prenom: "Camille", email: "c@example.com", date: "04/03/2026", heure: "09:05", annee: "2026" };
  expect(withSampleValues("@prenom @nom, le @date à @heure (@annee) — @email", values)).toBe("Camille Camille Martin, le 04/03/2026 à 09:05 (2026) — c@example.com");
});

it.each([
  ["1", 1],
  ["365", 365],
  [" 30 ", 30],
  ["0", null],
  ["366", null],
  ["2.5", null],
  ["-3", null],
  ["", null],
  ["1e2", null],
])("a delay of %j days reads as %j", (text, days) => {
  expect(parseDelayDays(text)).toBe(days);
});
