// The meeting detail in Chromium against the stand-in: opened as a dialog
// with the focus inside, the transcript by speaker, Escape back to the
// meetings; an edit that cannot be saved keeps it open; a generation
// completed by the backend shown in the editor, its confirmation sound
// played once; a template's logo fetched from the backend's address; a
// list record without the transcript read on opening (generic speakers
// bring the names question); a shared meeting without transcript opened
// on its summary; a summary picture's handler run nowhere; a reader's
// share of a meeting without summary blocked before any request.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { PAGE_TOKEN, signInStandIn, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const standIn = () => pages.world().standIn;

beforeEach(async () => {
  await standIn().reset();
  await signInStandIn(pages.world());
  await standIn().post("/__library/state", {
    templates: [{ id: "tpl-1", name: "Compte rendu", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z" }],
    default_template_id: "tpl-1",
  });
  // The share dialog reads the account's contacts.
  await standIn().post("/__profile/state", {
    accounts: { [PAGE_TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

const TRANSCRIPT = "Léa: Bonjour à tous, on commence par le budget.\n\nHugo: D'accord, je présente les chiffres.";

const meeting = (fields: object) => ({
  id: "m-1",
  title: "Point budget",
  user_id: "1",
  created_at: "2026-03-12T09:00:00Z",
  transcript_status: "completed",
  transcript_text: TRANSCRIPT,
  summary_status: "pending",
  ...fields,
});

const setMeetings = (meetings: object[]) => standIn().post("/__page/meetings", { meetings });

async function openDetail(path = "/meetings/m-1", audit = false): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: PAGE_TOKEN });
  const opened = await pages.open(path, { desktop, audit });
  await opened.page.getByRole("dialog").waitFor();
  return opened;
}

const toast = (o: Opened, text: string) => o.page.locator(".toast").filter({ hasText: text });

// Notes each showing of the summary confirmation (it closes itself after 2.5 s).
async function watchConfirmations(o: Opened): Promise<() => Promise<number>> {
  await o.page.evaluate(() => {
    const seen = window as unknown as { confirmationsShown: number };
    seen.confirmationsShown = 0;
    let shown = false;
    new MutationObserver(() => {
      const now = document.querySelector(".confirm-layer") !== null;
      if (now && !shown) seen.confirmationsShown += 1;
      shown = now;
    }).observe(document.body, { subtree: true, childList: true });
  });
  return () => o.page.evaluate(() => (window as unknown as { confirmationsShown: number }).confirmationsShown);
}

it("opens as a dialog with focus inside, shows the transcript by speaker, and Escape closes it back to the meetings", async () => {
  await setMeetings([meeting({})]);
  const opened = await openDetail("/meetings/m-1", true);
  const { page } = opened;
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByText("Bonjour à tous, on commence par le budget.").waitFor();
  expect(await dialog.getByRole("tab").allTextContents()).toEqual(["Échanges", "Synthèse"]);
  expect(await dialog.getByRole("tab", { name: "Échanges" }).getAttribute("aria-selected")).toBe("true");
  expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
  expect(await page.evaluate(() => document.body.classList.contains("vantrel-meeting-overlay-open"))).toBe(true);
  await page.keyboard.press("Escape");
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/meetings");
  expect(await page.getByRole("dialog").count()).toBe(0);
  // Nothing changed, so nothing was saved.
  expect(pages.requests().filter((r) => r.method === "PUT")).toEqual([]);
});

it("an edited transcript that cannot be saved keeps the detail open on closing", async () => {
  await setMeetings([meeting({})]);
  const opened = await openDetail();
  const { page } = opened;
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  // Edits are saved as they are made; the backend then goes away.
  await standIn().script({ method: "PUT", path: "/meetings/*", responses: [{ status: 503, body: { detail: "indisponible" } }], then: "repeat_last" });
  await dialog.getByText("D'accord, je présente les chiffres.").click();
  const field = dialog.getByRole("textbox", { name: "Hugo" });
  await field.fill("D'accord, je présente les chiffres du trimestre.");
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await toast(opened, "Impossible d'enregistrer la transcription avant fermeture").waitFor();
  expect(await page.getByRole("dialog").count()).toBe(1);
  expect(await page.evaluate(() => location.pathname)).toBe("/meetings/m-1");
  // The toast lies above the detail: its own close button takes the click
  // (Playwright refuses a click another element would receive), and the
  // detail stays open.
  await toast(opened, "Impossible d'enregistrer la transcription avant fermeture").first().getByRole("button", { name: "Fermer" }).click({ timeout: 5_000 });
  await expect.poll(() => toast(opened, "Impossible d'enregistrer la transcription avant fermeture").count()).toBe(0);
  expect(await page.getByRole("dialog").count()).toBe(1);
  const puts = pages.requests().filter((r) => r.method === "PUT" && r.path === "/meetings/m-1");
  expect(puts.length).toBeGreaterThanOrEqual(1);
  expect((puts.at(-1) as unknown as { body_json: { transcript_text: string } }).body_json.transcript_text).toBe(
    "Léa: Bonjour à tous, on commence par le budget.\n\nHugo: D'accord, je présente les chiffres du trimestre.",
  );
});

it("a generation the backend completes shows the summary in the editor", async () => {
  await setMeetings([meeting({})]);
  const opened = await openDetail();
  const { page } = opened;
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  await dialog.getByText("1 modèle disponible").waitFor();
  await dialog.getByRole("button", { name: "Générer" }).click();
  await dialog.getByText("Cela peut prendre quelques minutes").waitFor();
  await expect.poll(() => pages.requests().filter((r) => r.method === "POST" && r.path === "/meetings/m-1/generate-summary").length).toBe(1);
  await setMeetings([meeting({ summary_status: "completed", summary_text: "# Décisions\n\nLe budget est validé.", template_id: "tpl-1" })]);
  await dialog.getByRole("heading", { name: "Décisions" }).waitFor({ timeout: 15_000 });
  await dialog.getByText("Le budget est validé.").waitFor();
  expect(await dialog.getByText("Cela peut prendre quelques minutes").count()).toBe(0);
});

it("the summary confirmation plays once when a generation asked for in the detail finishes, and when the meetings page's poll sees one finish", async () => {
  await setMeetings([meeting({})]);
  const opened = await openDetail();
  const { page } = opened;
  const confirmations = await watchConfirmations(opened);
  const dialog = page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  await dialog.getByRole("button", { name: "Générer" }).click();
  await expect.poll(() => pages.requests().filter((r) => r.method === "POST" && r.path === "/meetings/m-1/generate-summary").length).toBe(1);
  expect(await confirmations()).toBe(0);
  await setMeetings([meeting({ summary_status: "completed", summary_text: "# Décisions\n\nLe budget est validé.", template_id: "tpl-1" })]);
  await dialog.getByRole("heading", { name: "Décisions" }).waitFor({ timeout: 15_000 });
  await expect.poll(confirmations, { timeout: 10_000 }).toBe(1);
  await dialog.getByRole("button", { name: "Fermer", exact: true }).click();
  await dialog.waitFor({ state: "detached" });

  // A summary started elsewhere, seen finishing by the list's poll.
  const listReads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/simple/meetings/").length;
  await setMeetings([meeting({ summary_status: "completed", summary_text: "Fait." }), meeting({ id: "m-2", title: "Revue", summary_status: "processing" })]);
  await page.getByRole("button", { name: "Rafraîchir" }).click();
  const before = listReads();
  await expect.poll(listReads, { timeout: 15_000 }).toBeGreaterThan(before);
  await setMeetings([meeting({ summary_status: "completed", summary_text: "Fait." }), meeting({ id: "m-2", title: "Revue", summary_status: "completed", summary_text: "Revu." })]);
  await toast(opened, "Synthèse terminée").filter({ hasText: "Revue" }).waitFor({ timeout: 15_000 });
  await expect.poll(confirmations, { timeout: 10_000 }).toBe(2);
});

it("a template's logo given as a path is fetched from the backend's address in the template chooser", async () => {
  await standIn().post("/__library/state", {
    templates: [
      { id: "tpl-1", name: "Compte rendu", content: "", is_system: true, is_default: true, created_at: "2026-01-01T00:00:00Z", logo_url: "/static/logos/acme.png" },
      { id: "tpl-2", name: "Comité", content: "", is_system: false, created_at: "2026-01-01T00:00:00Z", logo_url: "static/logos/comite.png" },
    ],
    default_template_id: "tpl-1",
  });
  await setMeetings([meeting({})]);
  const opened = await openDetail();
  const dialog = opened.page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  await dialog.getByText("2 modèles disponibles").waitFor();
  const logos = () => dialog.locator("img.detail-template-logo").evaluateAll((images) => images.map((image) => (image as HTMLImageElement).getAttribute("src")));
  expect(await logos()).toEqual(["https://api.vantrel.app/static/logos/acme.png", "https://api.vantrel.app/static/logos/comite.png"]);
  await expect
    .poll(() =>
      pages
        .requests()
        .filter((r) => r.method === "GET" && r.path.startsWith("/static/logos/"))
        .map((r) => r.path)
        .sort(),
    )
    .toEqual(["/static/logos/acme.png", "/static/logos/comite.png"]);
});

it("opened on the summary tab from a list record without the transcript, the detail reads it: generic speakers bring the names question", async () => {
  const generic = meeting({ transcript_text: "speaker_0: Bonjour à tous.\n\nspeaker_1: On commence." });
  await setMeetings([generic]);
  // The list carries no transcript text; the meeting's own read does.
  const listed = { ...generic, transcript_text: undefined };
  await standIn().script({ method: "GET", path: "/simple/meetings/", responses: [{ status: 200, body: [listed] }], then: "repeat_last" });
  const opened = await openDetail("/meetings/m-1?tab=summary");
  const dialog = opened.page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByText("1 modèle disponible").waitFor();
  await dialog.getByRole("button", { name: "Générer" }).click();
  await opened.page.getByText("Identifier les participants ?").waitFor();
  expect(pages.requests().filter((r) => r.method === "POST" && r.path === "/meetings/m-1/generate-summary")).toEqual([]);
});

it("a shared meeting without its transcript opens on the summary, with no transcript tab", async () => {
  await setMeetings([]);
  await standIn().post("/__exchanges/state", {
    shared: [
      meeting({
        id: "s-1",
        title: "Revue partagée",
        user_id: "9",
        owner_id: "9",
        is_shared: true,
        summary_status: "completed",
        summary_text: "Synthèse reçue.",
        permissions: '{"role":"reader","include_transcript":false}',
      }),
    ],
  });
  const opened = await openDetail("/meetings/s-1");
  const dialog = opened.page.getByRole("dialog", { name: "Revue partagée" });
  await dialog.getByText("Synthèse reçue.").waitFor();
  expect(await dialog.getByRole("tab").allTextContents()).toEqual(["Synthèse"]);
  expect(await dialog.getByText("Lecteur", { exact: true }).count()).toBe(1);
  // A reader neither regenerates nor edits.
  expect(await dialog.getByRole("button", { name: "Régénérer" }).count()).toBe(0);
  expect(await dialog.locator("[data-summary-view]").getAttribute("data-summary-view")).toBe("reader");
});

it("a summary holding a picture with a handler runs nothing, in the editor and read-only", async () => {
  const hostile = 'Titre\n\n<img src=x onerror="window.__ran = 1">\n\n<script>window.__ran = 2</script>fin';
  await setMeetings([meeting({ summary_status: "completed", summary_text: hostile })]);
  const opened = await openDetail("/meetings/m-1?tab=summary");
  const dialog = opened.page.getByRole("dialog", { name: "Point budget" });
  await dialog.getByText("Titre", { exact: true }).waitFor();
  expect(await dialog.locator(".summary-text img, .summary-text script").count()).toBe(0);
  expect(await opened.page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
});

it("a reader share of a meeting without summary is blocked before any request; as editor it is sent", async () => {
  await setMeetings([meeting({})]);
  const opened = await openDetail();
  const { page } = opened;
  await page.getByRole("dialog", { name: "Point budget" }).getByRole("button", { name: "Partager", exact: true }).click();
  const share = page.getByRole("dialog", { name: "Partager l'échange" });
  await share.getByPlaceholder("Entrer un Share ID...").fill("AB12CD");
  await share.getByPlaceholder("Entrer un Share ID...").press("Enter");
  await share.getByRole("alert").getByText("Impossible de partager").waitFor();
  const send = share.getByRole("button", { name: "Partager (1)" });
  expect(await send.isDisabled()).toBe(true);
  await send.click({ force: true });
  const shares = () => pages.requests().filter((r) => r.method === "POST" && r.path === "/api/meetings/m-1/share");
  expect(shares()).toEqual([]);
  expect(await opened.accessibility()).toEqual([]);
  await share.getByRole("button", { name: "Éditeur" }).click();
  expect(await share.getByRole("alert").count()).toBe(0);
  await send.click();
  await expect.poll(() => shares().length).toBe(1);
  expect((shares()[0] as unknown as { body_json: unknown }).body_json).toEqual({ share_id: "AB12CD", role: "editor", include_transcript: false });
  await expect.poll(() => share.count()).toBe(0);
});
