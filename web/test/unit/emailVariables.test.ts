import { expect, it } from "vitest";

import { EMPTY_STORED, freePreviewHtml, INITIAL_DRAFT, sendingProblem } from "../../admin/emails/emailDraft";
import { appendVariable, parseDelayDays, toEditorText, toStoredText, withSampleValues } from "../../admin/emails/emailVariables";
import { emailTexts } from "../../admin/emails/texts";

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

it.each([
  ["an individual e-mail without recipient", { recipientMode: "individual" as const, recipient: "" }, "Le destinataire est requis"],
  ["a group without selection", { recipientMode: "group" as const, selected: new Set<string>() }, "Sélectionnez au moins un destinataire"],
  ["a template e-mail without template", { recipient: "a@b.fr", writingMode: "stored" as const }, "Sélectionnez un template d'e-mail"],
  [
    "a template without HTML",
    { recipient: "a@b.fr", writingMode: "stored" as const, templateId: "5", stored: { ...EMPTY_STORED, subject: "S" } },
    "Le sujet et le HTML du template sont requis pour l'envoi",
  ],
  ["a free e-mail without subject", { recipient: "a@b.fr", content: "x" }, "Veuillez remplir le sujet de l'email"],
  ["a free e-mail without content", { recipient: "a@b.fr", subject: "S", content: "  " }, "Veuillez remplir le contenu de l'email"],
  ["a complete free e-mail", { recipient: "a@b.fr", subject: "S", content: "x" }, null],
])("sending %s", (_name, change, problem) => {
  expect(sendingProblem({ ...INITIAL_DRAFT, ...change }, emailTexts)).toBe(problem);
});

it("the free preview shows the typed text as text", () => {
  const html = freePreviewHtml('<script>x()</script>\n"ok" & fin');
  expect(html).toContain("&lt;script&gt;x()&lt;/script&gt;<br>&quot;ok&quot; &amp; fin");
  expect(html).not.toContain("<script>");
});
