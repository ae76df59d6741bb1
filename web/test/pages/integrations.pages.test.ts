// The back office's webhooks and API keys in Chromium against the stand-in
// (tests/support/page_routes_integrations.py): a secret shown once is gone
// from the page, its storage and its log once its dialog closes; the key
// dialog's tier and expiry rules reach the request; an expired key offers
// no regeneration.

import { beforeEach, expect, it } from "vitest";

import type { Page } from "playwright-core";

import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();
const SECRET = "whsec_7Qm2Zr9LkT4vXa81";
const CLEAR_KEY = "vk_live_5Hq8Wn3Rp0Ys6Ud2";
const TIERS = [
  { name: "free", display_name: "Free", limit_per_minute: 10, limit_per_day: 1000, allowed_capabilities: ["meetings:read", "meetings:upload"] },
  { name: "pro", display_name: "Pro", limit_per_minute: 60, limit_per_day: 50000, allowed_capabilities: ["meetings:read", "meetings:write", "meetings:upload", "speakers:write"] },
];

beforeEach(async () => {
  await arrangeAdmin(pages, { named: [{ id: 2, email: "bernard@example.com", full_name: "Bernard Dupont" }] });
  const standIn = pages.world().standIn;
  await standIn.post("/__integrations/state", {
    secret: SECRET,
    clear_key: CLEAR_KEY,
    tiers: TIERS,
    keys: [
      {
        id: "k-old",
        user_id: 2,
        name: "Ancienne",
        user_email: "bernard@example.com",
        tier: "pro",
        capabilities: ["meetings:read"],
        key_prefix: "vk_old",
        expires_at: new Date(Date.now() - 60_000).toISOString(),
      },
    ],
  });
});

async function open(tab: string) {
  const opened = await openAsAdministrator(pages, `/admin?tab=${tab}`);
  opened.page.setDefaultTimeout(8_000);
  return opened;
}

const bodies = (method: string, path: string) =>
  pages
    .requests()
    .filter((r) => r.method === method && r.path === path)
    .map((r) => (r as unknown as { body_json: unknown }).body_json);

// Everywhere the page could keep a text: the document (attributes and
// field values), local and session storage, every IndexedDB record.
async function pageHolds(page: Page, text: string): Promise<string[]> {
  return page.evaluate(async (wanted) => {
    const found: string[] = [];
    if (document.documentElement.outerHTML.includes(wanted)) found.push("document");
    for (const field of document.querySelectorAll("input, textarea")) if ((field as HTMLInputElement).value.includes(wanted)) found.push("field");
    for (const storage of [localStorage, sessionStorage])
      for (let i = 0; i < storage.length; i++) if ((storage.getItem(storage.key(i) ?? "") ?? "").includes(wanted)) found.push(`storage ${storage.key(i)}`);
    for (const { name } of await indexedDB.databases()) {
      if (!name) continue;
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open(name);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(new Error(String(request.error)));
      });
      for (const store of db.objectStoreNames) {
        const records = await new Promise<unknown[]>((resolve) => {
          const request = db.transaction(store, "readonly").objectStore(store).getAll();
          request.onsuccess = () => resolve(request.result as unknown[]);
          request.onerror = () => resolve([]);
        });
        if (JSON.stringify(records).includes(wanted)) found.push(`indexedDB ${name}/${store}`);
      }
      db.close();
    }
    return found;
  }, text);
}

it("a new webhook's secret shows once, and after Fermer is in no node, storage or log line", async () => {
  const { page, desktop } = await open("webhooks");
  await page.getByText("Aucun webhook configuré.").waitFor();
  await page.getByRole("button", { name: "Nouveau webhook" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouveau webhook" });
  const create = dialog.getByRole("button", { name: "Créer" });
  await dialog.getByRole("searchbox", { name: "Rechercher…" }).fill("bernard");
  await dialog.getByLabel("Utilisateur cible").selectOption({ label: "bernard@example.com (Bernard Dupont)" });
  await dialog.getByLabel("URL HTTPS").fill("https://crm.example.fr/hooks/vantrel");
  // Without any event the webhook cannot be made.
  await dialog.getByRole("checkbox", { name: /Réunion transcrite/ }).uncheck();
  expect(await create.isDisabled()).toBe(true);
  await dialog.getByRole("checkbox", { name: /Synthèse générée/ }).check();
  await create.click();
  const secret = page.getByRole("dialog", { name: "Webhook créé — secret de signature" });
  await secret.getByText(SECRET).waitFor();
  expect(bodies("POST", "/admin/users/2/webhooks")).toEqual([{ name: null, url: "https://crm.example.fr/hooks/vantrel", events: ["meeting.summarized"] }]);
  await page.getByRole("cell", { name: "Sans nom" }).waitFor();
  // The probe sees the secret while its dialog shows it.
  expect(await pageHolds(page, SECRET)).toEqual(["document"]);
  await secret.getByRole("button", { name: "Fermer" }).click();
  await expect.poll(() => secret.count()).toBe(0);
  expect(await pageHolds(page, SECRET)).toEqual([]);
  expect(JSON.stringify(desktop.callsOf("log_write"))).not.toContain(SECRET);
});

it("an expired key has no Régénérer; a free tier drops meetings:write; no expiry sends null; the key is copied from the keyboard, then forgotten", async () => {
  const { page, context, desktop } = await open("api_keys");
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pages.world().assetsUrl });
  const old = page.getByRole("row", { name: /Ancienne/ });
  await old.getByText("Expirée").waitFor();
  expect(await old.getByRole("button", { name: "Régénérer" }).count()).toBe(0);
  expect(await old.getByRole("button", { name: "Révoquer" }).count()).toBe(0);

  await page.getByLabel("— Sélectionner un utilisateur —").selectOption({ label: "bernard@example.com (Bernard Dupont)" });
  await page.getByRole("button", { name: "Nouvelle clé" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouvelle clé API" });
  await dialog.getByText("Pour bernard@example.com").waitFor();
  await dialog.getByLabel("Nom / libellé").fill("Intégration CRM");
  await dialog.getByRole("checkbox", { name: /Édition réunions/ }).check();
  await dialog.getByRole("button", { name: /Free/ }).click();
  const write = dialog.getByRole("checkbox", { name: /Édition réunions/ });
  expect(await write.isChecked()).toBe(false);
  expect(await write.isDisabled()).toBe(true);
  await dialog.getByLabel("Expiration").selectOption({ label: "Pas d'expiration" });
  await dialog.getByRole("button", { name: "Générer" }).click();
  const shown = page.getByRole("dialog", { name: "Clé API générée" });
  await shown.getByText(CLEAR_KEY).waitFor();
  expect(bodies("POST", "/admin/users/2/api-keys")).toEqual([{ name: "Intégration CRM", tier: "free", capabilities: ["meetings:read"], expires_days: null }]);
  // The copy button from the keyboard.
  await shown.getByRole("button", { name: "Copier la clé" }).focus();
  await page.keyboard.press("Enter");
  await shown.getByRole("button", { name: "Clé copiée" }).waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(CLEAR_KEY);
  await shown.getByRole("button", { name: "J'ai copié la clé" }).click();
  await expect.poll(() => shown.count()).toBe(0);
  expect(await pageHolds(page, CLEAR_KEY)).toEqual([]);
  expect(JSON.stringify(desktop.callsOf("log_write"))).not.toContain(CLEAR_KEY);
});

it.each([
  ["api_keys", "Ancienne"],
  ["webhooks", "Alertes CRM"],
])("the %s table's columns are resized by dragging a header's right edge", async (tab, row) => {
  await pages.world().standIn.post("/__integrations/state", {
    tiers: TIERS,
    keys: [{ id: "k-old", user_id: 2, name: "Ancienne", user_email: "bernard@example.com", tier: "pro", capabilities: ["meetings:read"], key_prefix: "vk_old", expires_at: null }],
    webhooks: [
      { id: "w1", name: "Alertes CRM", user_id: 2, user_email: "bernard@example.com", url: "https://crm.example.fr/hooks", events: ["meeting.transcribed"], is_active: true, failure_count: 0 },
    ],
  });
  const { page } = await open(tab);
  await page.getByRole("cell", { name: row }).first().waitFor();
  const table = page.locator("table.admin-table", { has: page.getByRole("cell", { name: row }) }).last();
  const first = table.locator("thead th").first();
  await first.scrollIntoViewIfNeeded();
  const box = await first.boundingBox();
  if (!box) throw new Error("no header cell");
  const edge = { x: box.x + box.width - 4, y: box.y + box.height / 2 };
  await page.mouse.move(edge.x, edge.y);
  await expect.poll(() => first.evaluate((cell) => (cell as HTMLElement).style.cursor)).toBe("col-resize");
  await page.mouse.down();
  await page.mouse.move(edge.x + 60, edge.y, { steps: 4 });
  await page.mouse.up();
  await expect.poll(async () => Math.round((await first.boundingBox())?.width ?? 0)).toBeGreaterThanOrEqual(Math.round(box.width + 50));
});
