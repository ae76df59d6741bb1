// The back office's "Emails" sub-tab in Chromium against the stand-in
// (tests/support/page_routes_emails.py): a stored template shown with its
// "@" variables and sent back with "{{ }}", the group filters' selection,
// and the preview cleared by a change of mode.

import { beforeEach, expect, it } from "vitest";

import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();

beforeEach(async () => {
  await arrangeAdmin(pages, { users: 2 });
  await pages.world().standIn.post("/__emails/state", {
    templates: [{ id: 5, name: "relance", description: "", subject: "Bonjour {{prenom}}", html_content: '<p>Votre logo : <img src="{{logo_url}}"></p>', text_content: null }],
    filtered: [
      { id: 1, email: "user1@example.com", full_name: "Utilisateur 1", onboarding_status: "student" },
      { id: 2, email: "user2@example.com", full_name: "Utilisateur 2", onboarding_status: null },
    ],
    organizations: [{ id: "o1", name: "Mairie de Lyon" }],
  });
});

async function open() {
  const opened = await openAsAdministrator(pages, "/admin?tab=actions&subtab=emails");
  opened.page.setDefaultTimeout(8_000);
  await opened.page.getByText("1. Destinataires").waitFor();
  return opened;
}

const sentBodies = (path: string) =>
  pages
    .requests()
    .filter((r) => r.method === "POST" && r.path === path)
    .map((r) => (r as unknown as { body_json: unknown }).body_json);

it("a stored template reads with @ variables, is previewed by the backend in a sandboxed frame, and is sent with {{ }}", async () => {
  const opened = await open();
  const { page } = opened;
  await page.getByLabel("Destinataire", { exact: true }).selectOption({ label: "Utilisateur 1 — user1@example.com" });
  await page.getByLabel("Template (base)").check();
  await page.getByLabel("Template en base").selectOption({ label: "relance — Bonjour {{prenom}}" });
  const subject = page.getByLabel("Sujet", { exact: true });
  await expect.poll(() => subject.inputValue()).toBe("Bonjour @prenom");
  expect(await page.getByLabel("Corps HTML").inputValue()).toBe('<p>Votre logo : <img src="@logo_url"></p>');
  // The automatic preview, 600 ms after the last change.
  await page.getByText("Bonjour Camille").waitFor();
  expect(await page.locator("iframe.sandboxed-html").getAttribute("sandbox")).toBe("");
  // The preview's own policy refuses its picture ("{{logo_url}}" left as it
  // is): the frame fetches nothing. That refusal, and the violation event
  // the sandbox then keeps from running, are the only faults here.
  const refused = (fault: string) =>
    (fault.includes("the image") && fault.includes('Content Security Policy directive: "img-src data:"')) || fault.includes("Blocked script execution in 'about:srcdoc'");
  await expect.poll(() => opened.faults.some(refused)).toBe(true);
  await page.waitForTimeout(300);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !refused(fault)));
  await page.getByRole("button", { name: "Envoyer", exact: true }).click();
  await page.getByText("E-mail envoyé avec succès").waitFor();
  expect(sentBodies("/admin/emails/send-with-template")).toEqual([
    {
      template_id: "5",
      recipient_emails: ["user1@example.com"],
      custom_variables: null,
      draft_overrides: { subject: "Bonjour {{prenom}}", html_content: '<p>Votre logo : <img src="{{logo_url}}"></p>', text_content: null },
    },
  ]);
});

it("a group filter lists and selects its users; clearing it empties the selection; a change of mode clears the preview", async () => {
  const { page } = await open();
  await page.getByLabel("Groupé").check();
  await page.getByLabel("Activité réunion").selectOption({ label: "Au moins une réunion" });
  await page.getByText("2 sélectionné(s) sur 2").waitFor();
  await page.getByText("Questionnaire : Étudiant").waitFor();
  await page.getByText("Questionnaire : non renseigné").waitFor();
  const filters = pages.requests().filter((r) => r.path === "/admin/users/filtered");
  expect(filters.map((r) => Object.fromEntries(new URLSearchParams(r.query ?? "")))).toEqual([{ meeting_activity: "with_meeting", order_by: "name" }]);
  await page.getByLabel("Activité réunion").selectOption({ label: "—" });
  await page.getByText("0 sélectionné(s) sur 2").waitFor();

  await page.getByLabel("Sujet de l'email").fill("Nouveautés @annee");
  await page.getByLabel("Contenu de l'email").fill("<b>Bonjour</b>");
  await page.getByRole("button", { name: "Prévisualiser" }).click();
  await page.locator(".email-preview-subject").waitFor();
  expect(await page.locator(".email-preview-subject").textContent()).toBe(`Nouveautés ${new Date().getFullYear()}`);
  // The typed text is shown as text, not as markup.
  await page.frameLocator("iframe.sandboxed-html").getByText("<b>Bonjour</b>").waitFor();
  await page.getByLabel("Template (base)").check();
  await expect.poll(() => page.locator(".email-preview-subject").count()).toBe(0);
  expect(sentBodies("/admin/email-templates/preview-draft")).toEqual([]);
});

it("the user named by the address is the individual recipient and the search text", async () => {
  const opened = await openAsAdministrator(pages, "/admin?tab=actions&subtab=emails&user=2");
  opened.page.setDefaultTimeout(8_000);
  const { page } = opened;
  await page.getByText("1. Destinataires").waitFor();
  await expect.poll(() => page.getByLabel("Destinataire", { exact: true }).inputValue()).toBe("user2@example.com");
  expect(await page.getByRole("searchbox").first().inputValue()).toBe("user2@example.com");
});
