// Pictures and colours that the backend hands over pointing at an outside
// host load nothing from it, in Chromium against the stand-in: a contact's
// picture and an organisation's logo ("Mes partages"), a template's logo
// (the meeting's "Synthèse" tab), a brand colour written as a CSS url()
// (the organisation administration's badge) and a picture in the back
// office's e-mail preview. The outside host is mapped to the stand-in like
// the program's own: a request for it would show in the stand-in's log.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { OUTSIDE_HOST, PAGE_TOKEN, signInStandIn, type Opened } from "./harness";
import { arrangeOrgAdmin, openOrgArea, scopeOf } from "./orgAdminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;
const outside = (name: string) => `https://${OUTSIDE_HOST}/${name}`;

// The stand-in's requests of this test that named the outside host.
const outsideRequests = () => pages.requests().filter((r) => r.headers.some(([name, value]) => name.toLowerCase() === "host" && value.split(":")[0] === OUTSIDE_HOST));

// Lets what the page started reach the stand-in, then looks.
async function expectNothingAsked(opened: Opened): Promise<void> {
  await opened.settle();
  await new Promise((resolve) => setTimeout(resolve, 500));
  expect(outsideRequests()).toEqual([]);
}

beforeEach(async () => {
  await standIn().reset();
});

it("a contact's picture and an organisation's logo on an outside host are not loaded", async () => {
  await standIn().setState({ users: { [PAGE_TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } }, sse_tokens: ["sse-marie"] });
  await standIn().post("/__page/meetings", { meetings: [] });
  await standIn().post("/__library/state", { templates: [], default_template_id: null });
  await standIn().post("/__orgs/state", { organizations: [{ id: "o1", name: "Acme", logo_url: outside("acme.png") }] });
  await standIn().post("/__folders/state", { folders: [] });
  await standIn().post("/__exchanges/state", { shared: [] });
  await standIn().post("/__profile/state", {
    accounts: {
      [PAGE_TOKEN]: {
        profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" },
        share_id: "MAR123",
        contacts: [
          { id: "c-paul", contact_user_id: "u-paul", contact_name: "Paul Martin", contact_email: "paul@example.fr", contact_share_id: "PAU456", contact_profile_picture: outside("paul.png") },
        ],
      },
    },
  });
  await standIn().post("/__shares/state", { conversations: [], history: [], received_folders: [] });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  const opened = await pages.open("/shares", { desktop });
  opened.page.setDefaultTimeout(15_000);
  await opened.page.getByText("Paul Martin").first().waitFor();
  await opened.page.locator(".shares-orgs").getByText("Acme").waitFor();
  // The letter stands in for the logo; no picture asks the outside host.
  expect(await opened.page.locator(`img[src*="${OUTSIDE_HOST}"]`).count()).toBe(0);
  expect(
    opened.desktop
      .callsOf("image_cache_get")
      .map((call) => String((call.args as { url?: unknown }).url))
      .filter((url) => url.includes(OUTSIDE_HOST)),
  ).toEqual([]);
  await expectNothingAsked(opened);
});

it("a template's logo on an outside host is not loaded in the meeting's summary tab", async () => {
  await signInStandIn(pages.world());
  await standIn().post("/__library/state", {
    templates: [{ id: "tpl-1", name: "Compte rendu", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z", logo_url: outside("logo.png") }],
    default_template_id: "tpl-1",
  });
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  await standIn().post("/__page/meetings", {
    meetings: [{ id: "m-1", title: "Point budget", user_id: "1", created_at: "2026-03-12T09:00:00Z", transcript_status: "completed", transcript_text: "Léa: Bonjour.", summary_status: "pending" }],
  });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  const opened = await pages.open("/meetings/m-1", { desktop });
  const dialog = opened.page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  await dialog.getByText("1 modèle disponible").waitFor();
  // The program's icon stands in for the logo.
  expect(await dialog.locator("img.detail-template-logo").getAttribute("src")).toBe("/img/icon.png");
  await expectNothingAsked(opened);
});

it("a brand colour written as a CSS url() is not shown, and nothing is fetched for it", async () => {
  await arrangeOrgAdmin(pages, scopeOf(["root"], true), [{ id: "root", name: "Groupe Horizon", brand_color: `url(${outside("brand.png")})` }]);
  const opened = await openOrgArea(pages, "/org/root/admin");
  const badge = opened.page.getByRole("banner").locator(".org-logo-badge");
  // The theme's colour instead.
  await expect.poll(() => badge.evaluate((node) => getComputedStyle(node).backgroundColor)).toBe("rgb(59, 130, 246)");
  expect(await badge.evaluate((node) => getComputedStyle(node).backgroundImage)).toBe("none");
  await expectNothingAsked(opened);
});

it("a picture on an outside host in the back office's e-mail preview is not loaded: the frame has its own policy", async () => {
  await arrangeAdmin(pages);
  await standIn().post("/__emails/state", {
    automations: [
      {
        code: "e1_activation",
        subject: "Votre première réunion",
        kind: "lifecycle",
        enabled: true,
        template_id: 41,
        trigger: { type: "scan", label: "Scan quotidien" },
        audience: { label: "Inscrits" },
        when: { type: "immediate", editable: false },
      },
    ],
    stats: [],
    previews: {
      "41": {
        subject: "Bonjour Camille",
        html_content: `<p style="color: #334155">Bienvenue</p><img alt="suivi" src="${outside("pixel.png")}"><img alt="logo" src="data:image/png;base64,iVBORw0KGgo=">`,
      },
    },
  });
  const opened = await openAsAdministrator(pages, "/admin?tab=onboarding_emails");
  opened.page.setDefaultTimeout(8_000);
  const { page } = opened;
  await page.getByRole("article", { name: "e1_activation" }).getByRole("button", { name: "Aperçu" }).click();
  const frame = page.frameLocator("iframe.sandboxed-html");
  await frame.getByText("Bienvenue").waitFor();
  expect(await frame.locator("meta[http-equiv='Content-Security-Policy']").getAttribute("content")).toBe("default-src 'none'; img-src data:; style-src 'unsafe-inline'");
  // Its inline style is kept.
  expect(await frame.getByText("Bienvenue").evaluate((node) => getComputedStyle(node).color)).toBe("rgb(51, 65, 85)");
  await expectNothingAsked(opened);
  // Chromium reports the refused picture (and the violation event that the
  // sandbox keeps from running): the frame's policy doing its job, and the
  // only faults allowed here.
  const refusedPicture = (fault: string) => fault.includes(OUTSIDE_HOST) && fault.includes('Content Security Policy directive: "img-src data:"');
  const allowed = (fault: string) => refusedPicture(fault) || fault.includes("Blocked script execution in 'about:srcdoc'");
  await expect.poll(() => opened.faults.some(refusedPicture)).toBe(true);
  await page.waitForTimeout(300);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !allowed(fault)));
});
