// The connections page against the stand-in backend and its connection
// service (tests/support/page_routes_connections.py, which wants the
// session's bearer and the bearer's own user as client_id), with the
// page's clock in hand for the polling.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { CUT_CONNECTION, dropFaults, FAILED_READS, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

const ALICE = { id: "u1", email: "alice@example.fr", full_name: "Alice Martin" };
const APPS = [
  { id: "slack", name: "Slack", enabled: true },
  { id: "notion", name: "Notion", enabled: true },
  { id: "hubspot", name: "HubSpot", enabled: true },
  { id: "jira", name: "Jira", enabled: true },
  { id: "odoo", name: "Odoo", enabled: true },
  { id: "whatsapp", name: "WhatsApp", enabled: true },
  { id: "googlecal", name: "Google Calendar", enabled: true },
  { id: "salesforce", name: "Salesforce", enabled: false },
];
const CONNECT = "https://connect.vantrel.app";
const ODOO_KEY = "cle-odoo-3f9a7c";

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({
    users: { "t-alice": { id: "u1", email: ALICE.email }, "t-bob": { id: "u2", email: "bob@example.fr" } },
  });
  await pages.world().standIn.post("/__profile/state", { accounts: { "t-alice": { profile: ALICE, share_id: "ALC123", contacts: [] } } });
  await pages.world().standIn.post("/__connect/state", {
    apps: APPS,
    connections: {
      u1: [
        { app_id: "notion", connected: true },
        { app_id: "hubspot", connected: true },
        { app_id: "jira", connected: true, expired: false },
      ],
    },
    odoo_key: ODOO_KEY,
    whatsapp: [{ connected: false }, { connected: false, qr_base64: QR }, { error: true, error_message: "Numéro non autorisé" }, { connected: true }],
  });
});

// A 1×1 PNG, as the service sends a QR code.
const QR = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

async function openConnections(options: { audit?: boolean; clock?: boolean } = {}): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-alice" });
  desktop.answer("plugin:shell|open", () => null);
  const opened = await pages.open("/connections", { desktop, audit: options.audit, clock: options.clock });
  await card(opened, "slack").getByRole("button", { name: "Connecter" }).waitFor();
  // The page's read and the sidebar's expiry check: neither is one of the polls counted below.
  await expect.poll(connectionReads).toBe(2);
  return opened;
}

const card = (o: Opened, id: string) => o.page.locator(`.connections-card[data-app="${id}"]`);
const toast = (o: Opened, text: string) => o.page.getByRole("status").filter({ hasText: text });
const connectionReads = () => pages.requests().filter((r) => r.method === "GET" && r.path === "/api/connections").length;
const hostOf = (r: { headers: [string, string][] }) => r.headers.find(([name]) => name.toLowerCase() === "host")?.[1] ?? "";

// The form bodies the stand-in's connection service received.
async function forms(o: Opened): Promise<[string, string, [string, string][]][]> {
  return o.page.evaluate(async (base) => ((await (await fetch(`${base}/__connect/forms`)).json()) as { forms: [string, string, [string, string][]][] }).forms, CONNECT);
}

// Runs the page's clock 2 s at a time until `reads` more connection reads have come.
async function pollReads(o: Opened, reads: number): Promise<void> {
  for (let read = 0; read < reads; read += 1) {
    const before = connectionReads();
    await o.page.clock.runFor(2_000);
    // The read that finds the connection is followed by the page's own refresh.
    await expect.poll(connectionReads).toBeGreaterThanOrEqual(before + 1);
  }
}

it("lists the catalogue: connected first, Google Calendar always to come, the counts", async () => {
  const o = await openConnections({ audit: true });
  expect(await o.page.locator('ul[aria-label="Applications"] > li h3').allTextContents()).toEqual(["HubSpot", "Jira", "Notion", "Odoo", "Slack", "WhatsApp"]);
  expect(await o.page.locator('ul[aria-label="Bientôt disponible"] > li h3').allTextContents()).toEqual(["Google Calendar", "Salesforce"]);
  expect(await card(o, "googlecal").getByRole("button", { name: "Indisponible" }).isDisabled()).toBe(true);
  expect(await card(o, "jira").locator(".connections-status").textContent()).toBe("Connecté");
  expect(await o.page.locator(".connections-counts").textContent()).toBe("3 apps connectées6 disponibles");
  await o.page.getByRole("searchbox", { name: "Rechercher une application…" }).fill(" NOTE");
  await expect.poll(() => o.page.locator(".connections-card h3").allTextContents()).toEqual([]);
  await o.page.getByRole("searchbox").fill("noti");
  await expect.poll(() => o.page.locator(".connections-card h3").allTextContents()).toEqual(["Notion"]);
  await o.page.getByRole("button", { name: "Détails de Notion" }).click();
  const details = o.page.getByRole("dialog", { name: "Notion" });
  await details.getByText("Créer une page Notion par réunion dans la base que vous choisissez").waitFor();
  expect(await o.accessibility()).toEqual([]);
  await details.getByRole("button", { name: "Fermer" }).click();
  await details.waitFor({ state: "detached" });
});

it("connecting Slack opens the connect page in the browser and confirms it on the 5th read; every call carries the bearer", async () => {
  const o = await openConnections({ clock: true });
  await card(o, "slack").getByRole("button", { name: "Connecter" }).click();
  await expect.poll(() => o.desktop.callsOf("plugin:shell|open").map((call) => call.args)).toEqual([{ path: `${CONNECT}/add?type=slack&client_id=u1` }]);
  await pages.world().standIn.post("/__connect/connect-after", { client_id: "u1", app_id: "slack", reads: 5 });
  await card(o, "slack").getByRole("button", { name: "En attente…" }).waitFor();

  await pollReads(o, 4);
  expect(await o.page.getByText("Slack connecté").count()).toBe(0);
  await pollReads(o, 1);
  await o.page.getByText("Slack connecté").waitFor();
  await card(o, "slack").getByRole("button", { name: "Déconnecter" }).waitFor();
  await o.page.clock.runFor(3_000);
  await o.page.getByText("Slack connecté").waitFor({ state: "detached" });

  const service = pages.requests().filter((r) => hostOf(r) === "connect.vantrel.app");
  expect(service.length).toBeGreaterThan(6);
  expect(service.filter((r) => r.headers.find(([name, value]) => name.toLowerCase() === "authorization" && value === "Bearer t-alice") === undefined)).toEqual([]);
  const refusals = await o.page.evaluate(async (base) => {
    const ask = async (headers: Record<string, string>) => (await fetch(`${base}/api/connections?client_id=u1`, { headers })).status;
    return [await ask({}), await ask({ Authorization: "Bearer t-bob" }), await ask({ Authorization: "Bearer t-alice" })];
  }, CONNECT);
  expect(refusals).toEqual([401, 401, 200]);
});

it("a connection never seen after 30 reads ends with « Connexion expirée »; the cancel button stops the next one", async () => {
  const o = await openConnections({ clock: true });
  await card(o, "slack").getByRole("button", { name: "Connecter" }).click();
  await card(o, "slack").getByRole("button", { name: "En attente…" }).waitFor();
  await pollReads(o, 29);
  expect(await toast(o, "Connexion expirée").count()).toBe(0);
  await pollReads(o, 1);
  await toast(o, "Aucune validation reçue pour Slack. Réessayez si nécessaire.").waitFor();
  await card(o, "slack").getByRole("button", { name: "Connecter" }).waitFor();

  await card(o, "slack").getByRole("button", { name: "Connecter" }).click();
  await card(o, "slack").getByRole("button", { name: "Annuler la connexion" }).click();
  const reads = connectionReads();
  await o.page.clock.runFor(10_000);
  expect(connectionReads()).toBe(reads);
  await card(o, "slack").getByRole("button", { name: "Connecter" }).waitFor();
});

it("a disconnect is a POST of the type and the client id; a GET of the same address is refused", async () => {
  const o = await openConnections();
  await card(o, "notion").getByRole("button", { name: "Déconnecter" }).click();
  await toast(o, "Notion a été déconnecté avec succès").waitFor();
  await card(o, "notion").getByRole("button", { name: "Connecter" }).waitFor();
  expect(await forms(o)).toEqual([
    [
      "POST",
      "/remove",
      [
        ["type", "notion"],
        ["client_id", "u1"],
      ],
    ],
  ]);
  expect(await o.page.evaluate(async (base) => (await fetch(`${base}/remove?type=hubspot&client_id=u1`, { headers: { Authorization: "Bearer t-alice" } })).status, CONNECT)).toBe(405);
});

it("the Odoo form checks before sending, shows a refusal as text only, and keeps the key out of every log", { timeout: 60_000 }, async () => {
  const o = await openConnections({ audit: true });
  await card(o, "odoo").getByRole("button", { name: "Connecter" }).click();
  const dialog = o.page.getByRole("dialog", { name: "Connecter Odoo" });
  await dialog.getByLabel("URL de l'instance").fill("ftp://x");
  await dialog.getByRole("button", { name: "Se connecter" }).click();
  await dialog.getByText("L'URL doit commencer par https:// (ou http:// pour du local).").waitFor();
  expect(await o.accessibility()).toEqual([]);

  await dialog.getByLabel("URL de l'instance").fill("https://x.odoo.com/");
  await dialog.getByLabel("Base de données").fill("x");
  await dialog.getByLabel("Email de connexion").fill("alice@example.fr");
  await dialog.getByLabel("Clé API").fill("mauvaise-cle-81");
  await dialog.getByLabel("Clé API").press("Enter");
  await dialog.getByRole("alert").filter({ hasText: "Échec : identifiants refusés" }).waitFor();
  expect(await o.page.evaluate(() => "leaked" in window)).toBe(false);
  expect(await dialog.locator(".error-banner, script").count()).toBe(0);

  await dialog.getByLabel("Clé API").fill(` ${ODOO_KEY} `);
  await dialog.getByRole("button", { name: "Se connecter" }).click();
  await toast(o, "Votre instance Odoo est désormais reliée à Vantrel.").waitFor();
  await dialog.waitFor({ state: "detached" });
  await card(o, "odoo").getByRole("button", { name: "Déconnecter" }).waitFor();
  const sent = (await forms(o)).filter(([, path]) => path === "/api/auth/odoo/submit").map(([, , fields]) => fields);
  expect(sent).toEqual([
    [
      ["client_id", "u1"],
      ["instance_url", "https://x.odoo.com"],
      ["database", "x"],
      ["email", "alice@example.fr"],
      ["api_key", "mauvaise-cle-81"],
    ],
    [
      ["client_id", "u1"],
      ["instance_url", "https://x.odoo.com"],
      ["database", "x"],
      ["email", "alice@example.fr"],
      ["api_key", ODOO_KEY],
    ],
  ]);

  // A submit the network drops is logged by its message alone.
  await pages.world().standIn.script({ method: "POST", path: "/api/auth/odoo/submit", responses: [{ reset: true }], then: "repeat_last" });
  await card(o, "odoo").getByRole("button", { name: "Déconnecter" }).click();
  await card(o, "odoo").getByRole("button", { name: "Connecter" }).click();
  await dialog.getByLabel("URL de l'instance").fill("https://x.odoo.com");
  await dialog.getByLabel("Base de données").fill("x");
  await dialog.getByLabel("Email de connexion").fill("alice@example.fr");
  await dialog.getByLabel("Clé API").fill(ODOO_KEY);
  await dialog.getByRole("button", { name: "Se connecter" }).click();
  await dialog.getByRole("alert").waitFor();
  await expect.poll(() => o.desktop.callsOf("log_write").some((call) => String(call.args.message).startsWith("Odoo setup error:"))).toBe(true);
  const expected = ["console error: Odoo setup error:", "console error: Failed to load resource: net::ERR_CONNECTION_RESET"];
  o.faults.splice(0, o.faults.length, ...o.faults.filter((fault) => !expected.some((start) => fault.startsWith(start))));
  expect(o.desktop.callsOf("log_write").filter((call) => JSON.stringify(call.args).includes(ODOO_KEY))).toEqual([]);
  // The stand-in's log of the page's requests (its own state, given by this test, left out).
  const logged = pages.requests().filter((r) => !r.path.startsWith("/__"));
  expect(logged.some((r) => r.path === "/api/auth/odoo/submit")).toBe(true);
  expect(logged.filter((r) => JSON.stringify(r).includes(ODOO_KEY) || JSON.stringify(r).includes("mauvaise-cle"))).toEqual([]);
});

it("WhatsApp: the QR code, the service's error while polling goes on, then connected", async () => {
  const o = await openConnections({ clock: true });
  await card(o, "whatsapp").getByRole("button", { name: "Connecter" }).click();
  const dialog = o.page.getByRole("dialog", { name: "Connecter WhatsApp" });
  await dialog.getByText("Préparation du QR code…").waitFor();
  await o.page.clock.runFor(2_500);
  await dialog.getByRole("img", { name: "QR code WhatsApp" }).waitFor();
  expect(await dialog.getByRole("img").getAttribute("src")).toBe(`data:image/png;base64,${QR}`);
  await dialog.getByText("En attente du scan…").waitFor();
  await o.page.clock.runFor(2_500);
  await dialog.getByText("Numéro non autorisé").waitFor();
  await dialog.getByText("Connexion impossible").waitFor();
  await o.page.clock.runFor(2_500);
  await dialog.getByText("Connecté !").waitFor();
  expect(await dialog.getByRole("button", { name: "Connexion réussie…" }).isDisabled()).toBe(true);
  await o.page.clock.runFor(900);
  await toast(o, "Votre compte WhatsApp est désormais relié à Vantrel.").waitFor();
  await dialog.waitFor({ state: "detached" });
  await card(o, "whatsapp").getByRole("button", { name: "Déconnecter" }).waitFor();
  const asked = pages.requests().filter((r) => hostOf(r) === "connect.vantrel.app" && (r.path === "/add" || r.path === "/api/auth/whatsapp/status"));
  expect(asked.map((r) => r.path)).toEqual(["/add", "/api/auth/whatsapp/status", "/api/auth/whatsapp/status", "/api/auth/whatsapp/status", "/api/auth/whatsapp/status"]);
});

it("the suggestion settings: with 3 connected, Toutes → 2 → Toutes, saved as null", async () => {
  const o = await openConnections({ audit: true });
  await o.page.getByRole("main").getByRole("button", { name: "Paramètres" }).click();
  const dialog = o.page.getByRole("dialog", { name: "Paramètres des suggestions" });
  const apps = dialog.getByRole("group", { name: "Apps max analysées" });
  expect(await apps.locator("output").textContent()).toBe("Toutes");
  expect(await apps.getByRole("button", { name: "Plus : Apps max analysées" }).isDisabled()).toBe(true);
  await apps.getByRole("button", { name: "Moins : Apps max analysées" }).click();
  expect(await apps.locator("output").textContent()).toBe("2");
  await apps.getByRole("button", { name: "Plus : Apps max analysées" }).click();
  expect(await apps.locator("output").textContent()).toBe("Toutes");
  await dialog.getByRole("group", { name: "Suggestions max par app" }).getByRole("button", { name: "Plus : Suggestions max par app" }).click();
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await toast(o, "Vos paramètres ont été enregistrés.").waitFor();
  const put = pages.requests().filter((r) => r.method === "PUT" && r.path === "/api/user/suggestion-preferences") as unknown as { body_json: unknown }[];
  expect(put.map((r) => r.body_json)).toEqual([{ max_per_app: 4, max_apps: null }]);
});

it("connecting Outlook Calendar ends in the choice of its calendar, the default preselected, then confirmed", async () => {
  const calendars = [
    { id: "c1", name: "Perso" },
    { id: "c2", name: "Travail", is_default: true },
    { id: "c3", name: "Famille" },
  ];
  await pages.world().standIn.post("/__connect/state", {
    apps: [...APPS, { id: "outlookcal", name: "Outlook Calendar", enabled: true }],
    connections: {},
    pending: { u1: null },
  });
  const o = await openConnections({ audit: true });
  await card(o, "outlookcal").getByRole("button", { name: "Connecter" }).click();
  await expect.poll(() => o.desktop.callsOf("plugin:shell|open").map((call) => call.args)).toEqual([{ path: `${CONNECT}/add?type=outlookcal&client_id=u1` }]);
  await pages.world().standIn.post("/__connect/state", {
    apps: [...APPS, { id: "outlookcal", name: "Outlook Calendar", enabled: true }],
    connections: {},
    pending: { u1: { id: "p7", app_id: "outlookcal", picker_data: { calendars } } },
  });
  // The window regains focus: the page asks again at once rather than at its next poll.
  await o.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  const dialog = o.page.getByRole("dialog", { name: "Connecter Outlook Calendar" });
  await dialog.waitFor();
  expect(await dialog.getByLabel("Calendrier").inputValue()).toBe("c2");
  await dialog.getByLabel("Calendrier").selectOption("c3");
  await dialog.getByRole("button", { name: "Connecter" }).click();
  await o.page.getByText("Outlook Calendar connecté").waitFor();
  await card(o, "outlookcal").getByRole("button", { name: "Déconnecter" }).waitFor();
  expect(await forms(o)).toEqual([
    [
      "POST",
      "/api/auth/outlookcal/select-calendar",
      [
        ["pending_id", "p7"],
        ["client_id", "u1"],
        ["calendar_id", "c3"],
      ],
    ],
  ]);
});

it("the history: by state, 30 at a time, and the answer of a read overtaken by another filter is dropped", async () => {
  const item = (n: number, status: string) => ({
    id: `s${String(n)}`,
    app_id: "slack",
    task_type: "slack",
    description: `Action ${String(n)}`,
    status,
    meeting_title: "Comité",
    created_at: "2025-03-04T10:30:00Z",
  });
  const history = [...Array.from({ length: 32 }, (_, n) => item(n + 1, n % 2 === 0 ? "executed" : "dismissed")), item(40, "failed")];
  await pages.world().standIn.post("/__connect/state", { apps: APPS, connections: {}, history });
  const o = await openConnections({ audit: true });
  // The first read ("Toutes") answers late; "Acceptées" is chosen meanwhile.
  await pages.world().standIn.script({ method: "GET", path: "/api/user/suggestions/history", responses: [{ route: true, delay_ms: 1_500 }] });
  const late = o.page.waitForResponse((r) => r.url().includes("/api/user/suggestions/history") && r.url().includes("status=dismissed"));
  await o.page.getByRole("main").getByRole("button", { name: "Historique" }).click();
  const dialog = o.page.getByRole("dialog", { name: "Historique des actions proposées" });
  await dialog.getByText("Chargement…").waitFor();
  await dialog.getByRole("button", { name: "Acceptées" }).click();
  await dialog.getByText("Action 31").waitFor();
  const shown = () => dialog.locator(".connections-history__item").evaluateAll((items) => items.map((i) => i.getAttribute("data-status")));
  expect(new Set(await shown())).toEqual(new Set(["executed"]));
  expect(await shown()).toHaveLength(16);
  // The late answer of "Toutes" arrives, and is read, after that of "Acceptées".
  await late;
  await o.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  expect(new Set(await shown())).toEqual(new Set(["executed"]));
  expect(await dialog.locator(".connections-history__item").first().textContent()).toContain("Slack · Envoyer un message");
  expect(await dialog.locator(".connections-history__item").first().textContent()).toContain("Acceptée");

  await dialog.getByRole("button", { name: "Toutes" }).click();
  await expect.poll(shown).toHaveLength(30);
  await dialog.getByRole("button", { name: "Charger plus" }).click();
  await expect.poll(shown).toHaveLength(33);
  expect(await dialog.getByRole("button", { name: "Charger plus" }).count()).toBe(0);
  await dialog.getByRole("button", { name: "Échouées" }).click();
  await expect.poll(shown).toEqual(["failed"]);
  // An item opens its detail, to be read only; Escape closes the detail alone.
  await dialog.locator(".connections-history__item button").click();
  const detail = o.page.locator(".suggestion-dialog");
  await detail.locator(".suggestion-status").filter({ hasText: "Échouée" }).waitFor();
  expect(await detail.getByRole("button", { name: "Accepter" }).count()).toBe(0);
  await o.page.keyboard.press("Escape");
  await detail.waitFor({ state: "detached" });
  expect(await dialog.count()).toBe(1);
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await dialog.waitFor({ state: "detached" });
});

it.each(FAILED_READS)('the applications\' read %s shows the failure with "Réessayer", never "no integration"; retrying reads them', async (_, reply) => {
  const { standIn } = pages.world();
  await standIn.script({ method: "GET", path: "/api/supported-apps", responses: [reply], then: "repeat_last" });
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-alice" });
  const opened = await pages.open("/connections", { desktop });
  const { page } = opened;
  const failed = page.getByRole("alert").filter({ hasText: "Impossible de charger les intégrations. Vérifiez votre connexion." });
  await failed.waitFor();
  expect(await page.getByText("Aucune intégration disponible pour le moment").count()).toBe(0);
  await standIn.script({ method: "GET", path: "/api/supported-apps", responses: [{ route: true }], then: "repeat_last" });
  await failed.getByRole("button", { name: "Réessayer" }).click();
  await card(opened, "slack").getByRole("button", { name: "Connecter" }).waitFor();
  expect(await failed.count()).toBe(0);
  dropFaults(opened, [CUT_CONNECTION, "console error: Failed to load supported apps:"]);
});

it.each(FAILED_READS)('the history\'s read %s shows "Impossible de charger l’historique." with "Réessayer", never an empty history', async (_, reply) => {
  await pages.world().standIn.post("/__connect/state", {
    apps: APPS,
    connections: {},
    history: [{ id: "s1", app_id: "slack", task_type: "slack", description: "Action 1", status: "executed", meeting_title: "Comité", created_at: "2025-03-04T10:30:00Z" }],
  });
  const o = await openConnections();
  const { standIn } = pages.world();
  await standIn.script({ method: "GET", path: "/api/user/suggestions/history", responses: [reply], then: "repeat_last" });
  await o.page.getByRole("main").getByRole("button", { name: "Historique" }).click();
  const dialog = o.page.getByRole("dialog", { name: "Historique des actions proposées" });
  const failed = dialog.getByRole("alert").filter({ hasText: "Impossible de charger l’historique." });
  await failed.waitFor();
  expect(await dialog.getByText("Aucune action dans cette catégorie").count()).toBe(0);
  await standIn.script({ method: "GET", path: "/api/user/suggestions/history", responses: [{ route: true }], then: "repeat_last" });
  await failed.getByRole("button", { name: "Réessayer" }).click();
  await dialog.getByText("Action 1").waitFor();
  expect(await failed.count()).toBe(0);
  dropFaults(o, [CUT_CONNECTION]);
});
