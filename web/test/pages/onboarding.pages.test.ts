// The first sign-in's questionnaire against the stand-in's onboarding
// routes (tests/support/page_routes_onboarding.py): its draft across a
// reload, its permissions read from the program, and its save. (A refused
// save is a table of onboardingCompletion.test.ts: it logs an error, which
// a page test counts as a fault.)

import { afterEach, beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { PAGE_TOKEN, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await standIn().post("/__connect/state", { apps: [], connections: {} });
  await standIn().post("/__onboarding/state", { completed: false });
});
// The other page tests find the questionnaire completed.
afterEach(() => standIn().post("/__onboarding/state", { completed: true }));

const dialog = (o: Opened) => o.page.getByRole("dialog", { name: /./ }).filter({ has: o.page.locator(".onboarding-dots") });
const next = (o: Opened) => dialog(o).getByRole("button", { name: "Continuer" });

it("the draft survives a reload at the source page; the microphone the program grants lets it go on; the answers are saved", async () => {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  desktop.answer("tcc_status", () => 3);
  const o = await pages.open("/", { desktop, audit: true });
  await dialog(o).getByRole("heading", { name: "Bienvenue sur Vantrel" }).waitFor();
  await dialog(o)
    .getByRole("radio", { name: /Cabinet \/ profession libérale/ })
    .click();
  await next(o).click();
  await dialog(o).getByRole("textbox", { name: "Numéro de téléphone" }).fill("0612345678");
  expect(await dialog(o).getByRole("textbox", { name: "Numéro de téléphone" }).inputValue()).toBe("6 12 34 56 78");
  await o.page.keyboard.press("Enter");
  await dialog(o).getByRole("button", { name: "Réunions professionnelles" }).click();
  await next(o).click();
  // The persona chose the status already.
  expect(await dialog(o).getByRole("radio", { name: "Indépendant / Freelance" }).getAttribute("aria-checked")).toBe("true");
  await next(o).click();
  await dialog(o).getByRole("heading", { name: "Comment avez-vous connu Vantrel ?" }).waitFor();
  await dialog(o).getByRole("radio", { name: "Bouche à oreille" }).click();
  expect(await o.accessibility()).toEqual([]);

  await o.page.reload();
  await dialog(o).getByRole("heading", { name: "Comment avez-vous connu Vantrel ?" }).waitFor();
  expect(await dialog(o).getByRole("radio", { name: "Bouche à oreille" }).getAttribute("aria-checked")).toBe("true");
  expect(await dialog(o).locator(".onboarding-dot").count()).toBe(9);
  await dialog(o).getByRole("button", { name: "Retour" }).click();
  expect(await dialog(o).getByRole("radio", { name: "Indépendant / Freelance" }).getAttribute("aria-checked")).toBe("true");
  await next(o).click();
  await next(o).click();
  await dialog(o)
    .getByRole("radio", { name: /Réunions en visio sur mon ordinateur/ })
    .click();
  await next(o).click();

  await dialog(o).getByRole("heading", { name: "Autorisations système" }).waitFor();
  await dialog(o).locator('[data-kind="mic"]').getByText("Activé").waitFor();
  expect(await dialog(o).getByText("Vantrel a besoin de ces permissions système pour fonctionner correctement.", { exact: false }).count()).toBe(1);
  await next(o).click();
  await dialog(o).getByRole("button", { name: "Passer" }).click();
  await dialog(o).getByRole("checkbox").check();
  await dialog(o).getByRole("button", { name: "Commencer" }).click();
  await dialog(o).waitFor({ state: "detached" });

  const saved = pages.requests().filter((r) => r.method === "PUT" && r.path === "/profile/onboarding-questionnaire");
  expect(saved).toHaveLength(1);
  expect((saved[0] as unknown as { body_json: object }).body_json).toMatchObject({
    persona: "cabinet",
    phone_country_code: "+33",
    phone: "6 12 34 56 78",
    usage: "meetings",
    status: "freelance",
    discovery_source: "wordofmouth",
    cgu_accepted: true,
  });
  expect(await o.page.evaluate(() => [localStorage.getItem("vantrel_onboarding_questionnaire_draft_v1"), localStorage.getItem("vantrel_onboarding_questionnaire_completed_1")])).toEqual([
    null,
    "true",
  ]);
});

it('the calendar choice opened from the questionnaire lies above it and keeps the keyboard; its "Erreur" toast lies above both and closes', async () => {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  desktop.answer("tcc_status", () => 3);
  desktop.answer("plugin:shell|open", () => null);
  await standIn().post("/__connect/state", { apps: [], connections: {}, pending: { "1": null } });
  const o = await pages.open("/", { desktop });
  await dialog(o).getByRole("heading", { name: "Bienvenue sur Vantrel" }).waitFor();
  await dialog(o)
    .getByRole("radio", { name: /Cabinet \/ profession libérale/ })
    .click();
  await next(o).click();
  await dialog(o).getByRole("textbox", { name: "Numéro de téléphone" }).fill("0612345678");
  await next(o).click();
  await dialog(o).getByRole("button", { name: "Réunions professionnelles" }).click();
  await next(o).click();
  await next(o).click();
  await dialog(o).getByRole("radio", { name: "Bouche à oreille" }).click();
  await next(o).click();
  await dialog(o)
    .getByRole("radio", { name: /Réunions en visio sur mon ordinateur/ })
    .click();
  await next(o).click();
  await dialog(o).locator('[data-kind="mic"]').getByText("Activé").waitFor();
  await next(o).click();
  await dialog(o).getByRole("button", { name: "Passer" }).waitFor();

  await dialog(o).locator('[data-app="googlecal"]').getByRole("button", { name: "Connecter" }).click();
  await expect.poll(() => desktop.callsOf("plugin:shell|open").length).toBe(1);
  const calendars = [
    { id: "g1", name: "Perso" },
    { id: "g2", name: "Travail", is_default: true },
  ];
  await standIn().post("/__connect/state", { apps: [], connections: {}, pending: { "1": { id: "p1", app_id: "googlecal", picker_data: { calendars } } } });
  await o.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  const choice = o.page.getByRole("dialog", { name: "Connecter Google Calendar" });
  await choice.waitFor();

  // The choice takes the top: what lies at its centre is its own.
  const onTop = () =>
    o.page.evaluate(() => {
      const box = [...document.querySelectorAll('[role="dialog"]')].find((each) => each.textContent.includes("Calendrier") && !each.querySelector(".onboarding-dots"));
      if (!box) return false;
      const area = box.getBoundingClientRect();
      return box.contains(document.elementFromPoint(area.left + area.width / 2, area.top + area.height / 2));
    });
  expect(await onTop()).toBe(true);
  // Tab goes round the choice's controls, never into the questionnaire below.
  for (let press = 0; press < 8; press += 1) {
    await o.page.keyboard.press("Tab");
    expect(await o.page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute("aria-labelledby") ?? "")).toBe(await choice.getAttribute("aria-labelledby"));
  }
  // Escape does not dismiss it.
  await o.page.keyboard.press("Escape");
  expect(await choice.isVisible()).toBe(true);

  // A refused choice says "Erreur" in a toast over the dialogs; its close button takes the click.
  await standIn().script({ method: "POST", path: "/api/auth/googlecal/select-calendar", responses: [{ status: 500, body: { detail: "calendrier indisponible" } }] });
  await choice.getByRole("button", { name: "Connecter" }).click();
  const toast = o.page.locator(".toast").filter({ hasText: "Erreur" });
  await toast.waitFor();
  await toast.getByRole("button", { name: "Fermer" }).click();
  await toast.waitFor({ state: "detached" });
  expect(await choice.isVisible()).toBe(true);
  expect(await dialog(o).count()).toBe(1);
});
