// The back office's onboarding e-mails in Chromium against the stand-in
// (tests/support/page_routes_emails.py): a stored e-mail's hostile HTML runs
// nothing in its sandboxed frame; delays out of 1..365 days are refused
// before any request; the real scan is asked first.

import { beforeEach, expect, it } from "vitest";

import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

const HOSTILE = '<p>Bienvenue</p><script>parent.__probe = "script"; window.top.__probe = "script"</script><img src="x" onerror="parent.__probe = \'img\'">';

beforeEach(async () => {
  await arrangeAdmin(pages);
  await pages.world().standIn.post("/__emails/state", {
    automations: [
      {
        code: "e1_activation",
        subject: "Votre première réunion",
        kind: "lifecycle",
        enabled: true,
        template_id: 41,
        trigger: { type: "scan", label: "Scan quotidien" },
        audience: { label: "Inscrits", condition: "aucune transcription" },
        when: { type: "delay", editable: true, delay_days_default: 1, delay_days_override: null, delay_days_effective: 1 },
      },
      {
        code: "e0_confirmation",
        subject: "Bienvenue",
        kind: "transactional",
        enabled: false,
        template_id: null,
        trigger: { type: "event", label: "email vérifié" },
        audience: { label: "Tous" },
        when: { type: "immediate", editable: false },
      },
    ],
    stats: [{ code: "e1_activation", recent_count: 4, total_all_time: 120, last_sent: new Date().toISOString() }],
    previews: { "41": { subject: "Bonjour Camille", html_content: HOSTILE } },
  });
});

async function open() {
  const opened = await openAsAdministrator(pages, "/admin?tab=onboarding_emails");
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByRole("article", { name: "e1_activation" }).waitFor();
  return opened;
}

it("a preview holding a script and an onerror handler runs neither, in a frame whose sandbox is empty", async () => {
  const opened = await open();
  const { page } = opened;
  await page.getByRole("article", { name: "e1_activation" }).getByRole("button", { name: "Aperçu" }).click();
  await page.getByText("Aperçu — e1_activation").waitFor();
  const frame = page.locator("iframe.sandboxed-html");
  expect(await frame.getAttribute("sandbox")).toBe("");
  await page.frameLocator("iframe.sandboxed-html").getByText("Bienvenue").waitFor();
  // Both blocked scripts reported: the image's error has fired by then.
  await expect.poll(() => opened.faults.length).toBeGreaterThanOrEqual(2);
  expect(await page.evaluate(() => (window as unknown as { __probe?: unknown }).__probe)).toBeUndefined();
  // Chromium reports each blocked script as a console error: those are the
  // frame doing its job, and the only faults allowed here.
  const blocked = (fault: string) => fault.includes("because the document's frame is sandboxed and the 'allow-scripts' permission is not set");
  // So is the frame's own policy refusing the picture (it fetches nothing).
  const refused = (fault: string) => fault.includes("the image") && fault.includes('Content Security Policy directive: "img-src data:"');
  await expect.poll(() => opened.faults.some(refused)).toBe(true);
  expect(opened.faults.some(blocked)).toBe(true);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !blocked(fault) && !refused(fault)));
  expect(await page.getByRole("article", { name: "e0_confirmation" }).getByRole("button", { name: "Aperçu" }).isDisabled()).toBe(true);
});

it("delays of 0, 366 and 2.5 days are refused before any request; 7 is saved", async () => {
  const { page } = await open();
  const field = page.getByRole("spinbutton", { name: "Délai de e1_activation en jours" });
  const save = page.getByRole("article", { name: "e1_activation" }).getByRole("button", { name: "Enregistrer" });
  const puts = () => pages.requests().filter((r) => r.method === "PUT" && r.path.endsWith("/delay"));
  for (const wrong of ["0", "366", "2.5"]) {
    await field.fill(wrong);
    await save.click();
    await page.getByText("Le délai doit être un entier entre 1 et 365 jours.").waitFor();
  }
  expect(puts()).toEqual([]);
  await field.fill("7");
  await save.click();
  await page.getByText("Délai de e1_activation réglé à J+7").waitFor();
  expect(puts().map((r) => (r as unknown as { body_json: unknown }).body_json)).toEqual([{ delay_days: 7 }]);
  await page.getByText("(défaut J+1)").waitFor();
});

it("the real scan is asked first: Non sends nothing, yes dispatches it", async () => {
  const { page } = await open();
  const scans = () => pages.requests().filter((r) => r.method === "POST" && r.path === "/admin/onboarding/emails/trigger-scan");
  await page.getByRole("button", { name: "Déclencher l'envoi" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Annuler" }).click();
  expect(scans()).toEqual([]);
  await page.getByRole("button", { name: "Déclencher l'envoi" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Déclencher l'envoi" }).click();
  await page.getByText("Scan dispatché (task_id a1b2c3d4). Rechargez dans 30s pour voir les stats.").waitFor();
  expect(scans().map((r) => r.query)).toEqual(["dry_run=false"]);
});
