// The profile page against the stand-in backend (its accounts, share ids,
// contacts and photos from tests/support/page_routes_profile.py, the
// meetings from page_routes_meetings.py): a 6 MB photo refused with no
// request, a typed share id upper-cased and one's own refused, the persisted
// figures shown after a reload with every answer 5 s late, the avatar
// redrawn as soon as a style is picked, the store's record left empty after
// a sign-out; and the interface sounds in Chromium's own Web Audio, under
// reduced motion and with the switch off.

import { readFileSync } from "node:fs";
import { join } from "node:path";

import { build } from "vite";
import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import { HOSTS, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const requests = () => pages.requests();

const ALICE = { id: "u1", email: "alice@example.fr", full_name: "Alice Martin", profile_picture_url: "", created_at: "2025-03-14T09:00:00Z" };
const BOB = { id: "u2", email: "bob@example.fr", full_name: "Bob Durand", profile_picture_url: "", avatar_variant: "beam" };
const MEETINGS = [
  { id: "m1", title: "Comité", created_at: "2026-12-14T09:00:00Z", duration_seconds: 3600 },
  { id: "m2", title: "Point", created_at: "2026-12-01T09:00:00Z", duration_seconds: 1500 },
];

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({
    users: { "t-alice": { id: "u1", email: ALICE.email }, "t-bob": { id: "u2", email: BOB.email } },
  });
  await pages.world().standIn.post("/__profile/state", {
    accounts: {
      "t-alice": { profile: ALICE, share_id: "ALC123", contacts: [] },
      "t-bob": { profile: BOB, share_id: "ABC123", contacts: [] },
    },
  });
  await pages.world().standIn.post("/__page/meetings", { meetings: MEETINGS });
});
async function openProfile(options: { reducedMotion?: boolean; audit?: boolean } = {}): Promise<Opened> {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-alice" });
  const opened = await pages.open("/profile", { desktop, audit: options.audit });
  if (options.reducedMotion) await opened.page.emulateMedia({ reducedMotion: "reduce" });
  await opened.page.getByRole("heading", { name: "Alice Martin" }).waitFor();
  return opened;
}

// The backend's answers the page has received since this was called.
function answersFrom(o: Opened): string[] {
  const answered: string[] = [];
  o.page.on("response", (response) => {
    const url = new URL(response.url());
    if (HOSTS.includes(url.hostname)) answered.push(`${response.request().method()} ${url.pathname}`);
  });
  return answered;
}

// Faults the test asked for: the page logs the backend's refusals it was given.
function expectedLogs(o: Opened, ...starts: string[]): void {
  o.faults.splice(0, o.faults.length, ...o.faults.filter((fault) => !starts.some((start) => fault.startsWith(`console error: ${start}`))));
}

// The length of each list of the store's record in the page's IndexedDB
// (-1: no record, or it could not be read).
function storedLists(o: Opened): Promise<Record<string, number>> {
  return o.page.evaluate(
    () =>
      new Promise<Record<string, number>>((resolve) => {
        const opening = indexedDB.open("vantrel-store", 1);
        opening.onsuccess = () => {
          const read = opening.result.transaction("kv").objectStore("kv").get("vantrel-data-store");
          read.onsuccess = () => {
            const state = (JSON.parse(String(read.result ?? "{}")) as { state?: Record<string, unknown> }).state ?? {};
            const lists = ["meetings", "sharedMeetings", "templates", "folders", "contacts"];
            resolve(Object.fromEntries(lists.map((list) => [list, Array.isArray(state[list]) ? state[list].length : -1])));
          };
          read.onerror = () => resolve({});
        };
        opening.onerror = () => resolve({});
      }),
  );
}

const figure = (o: Opened, label: string) => o.page.locator(".profile-figure", { hasText: label }).locator("dd");
const toast = (o: Opened, text: string) => o.page.getByRole("status").filter({ hasText: text });

it("the profile shows the account, the share id and the figures of the meetings", async () => {
  const o = await openProfile({ audit: true });
  await expect.poll(() => figure(o, "Durée totale").textContent()).toBe("1h 25m");
  expect(await figure(o, "Réunions").textContent()).toBe("2");
  expect(await figure(o, "Contacts").textContent()).toBe("0");
  expect(await figure(o, "Dernière activité").textContent()).toBe("14 décembre 2026");
  expect(await o.page.locator(".profile-share-id").textContent()).toBe("ALC123");
  expect(await o.page.locator(".profile-account dd").allTextContents()).toEqual(["alice@example.fr", "14 mars 2025"]);
  await o.page.getByText("Aucun contact pour le moment").waitFor();
});

it("a 6 MB photo is refused before any request; a small one is sent and shown", async () => {
  const o = await openProfile();
  await o.page.getByTestId("profile-photo-file").setInputFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.alloc(6_000_000, 1) });
  await toast(o, "L'image est trop volumineuse (max 5 Mo)").waitFor();
  expect(requests().filter((r) => r.path === "/profile/upload-picture")).toEqual([]);
  expect(o.desktop.callsOf("plugin:http|fetch_send").filter((call) => String(call.args.url).includes("upload-picture"))).toEqual([]);

  const png = readFileSync(join(import.meta.dirname, "../../public/img/icon.png"));
  await o.page.getByTestId("profile-photo-file").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: png });
  await toast(o, "Photo de profil mise à jour").waitFor();
  const sent = requests().filter((r) => r.path === "/profile/upload-picture") as unknown as { parts: { name: string; size: number }[] }[];
  expect(sent.map((r) => r.parts.map((part) => [part.name, part.size]))).toEqual([[["file", png.length]]]);
  await expect.poll(() => o.page.locator(".profile-photo img.profile-picture-loaded").count()).toBe(1);
  expect(await o.page.getByRole("radiogroup", { name: "Styles d'avatar" }).count()).toBe(0);
});

it("the contact field upper-cases what is typed; one's own id is refused, another user's is added", async () => {
  const o = await openProfile({ audit: true });
  await o.page.getByRole("button", { name: "Ajouter un contact" }).click();
  const field = o.page.getByPlaceholder("ID (ex: ABC123)");
  await field.pressSequentially("alc12");
  expect(await o.page.getByRole("button", { name: "Ajouter", exact: true }).isDisabled()).toBe(true);
  await field.pressSequentially("3");
  expect(await field.inputValue()).toBe("ALC123");
  await field.press("Enter");
  await toast(o, "Vous ne pouvez pas vous ajouter vous-même").waitFor();
  expectedLogs(o, "[shareService] addContact failed");
  expect(await o.accessibility()).toEqual([]);

  await field.fill("");
  await field.pressSequentially("abc123");
  expect(await field.inputValue()).toBe("ABC123");
  await o.page.getByRole("button", { name: "Ajouter", exact: true }).click();
  await toast(o, "Contact ajouté avec succès").waitFor();
  await o.page.locator(".profile-contact", { hasText: "Bob Durand" }).waitFor();
  expect(await figure(o, "Contacts").textContent()).toBe("1");
  expect(await o.page.getByPlaceholder("ID (ex: ABC123)").count()).toBe(0);
  expect(
    requests()
      .filter((r) => r.path === "/api/me/contacts")
      .map((r) => [r.method, (r as { body_json?: unknown }).body_json ?? null]),
  ).toEqual([
    ["GET", null],
    ["POST", { share_id: "ALC123" }],
    ["POST", { share_id: "ABC123" }],
    ["GET", null],
  ]);
  // The contact's avatar is drawn in the contact's own style.
  expect(await o.page.locator(".profile-contact [data-avatar-style]").getAttribute("data-avatar-style")).toBe("beam");

  // A contact the backend cannot delete comes from the share history.
  await pages.world().standIn.script({ method: "DELETE", path: "/api/me/contacts/*", responses: [{ status: 404, body: { detail: "Not Found" } }] });
  await o.page.getByRole("button", { name: "Supprimer le contact" }).click();
  await toast(o, "Ce contact provient de l'historique des partages et ne peut pas être supprimé.").waitFor();
  expectedLogs(o, "[shareService] deleteContact failed", "Failed to load resource");
  await o.page.getByRole("button", { name: "Supprimer le contact" }).click();
  await toast(o, "Contact supprimé").waitFor();
  await o.page.getByText("Aucun contact pour le moment").waitFor();
  expect(
    requests()
      .filter((r) => r.method === "DELETE")
      .map((r) => r.path),
  ).toEqual(["/api/me/contacts/u2", "/api/me/contacts/u2"]);
});

it("after a reload with the stand-in 5 s late, the meeting figures show before any reply", async () => {
  const o = await openProfile();
  await expect.poll(() => figure(o, "Durée totale").textContent()).toBe("1h 25m");
  // The store's record in IndexedDB holds both meetings.
  await expect.poll(async () => (await storedLists(o)).meetings).toBe(2);
  await pages.world().standIn.script({ method: "*", path: "/*", responses: [{ route: true, delay_ms: 5000 }], then: "repeat_last" });
  const answered = answersFrom(o);
  await o.page.reload();
  await o.page.locator(".profile-figure").first().waitFor();
  await expect.poll(() => figure(o, "Durée totale").textContent(), { timeout: 4_000 }).toBe("1h 25m");
  expect(await figure(o, "Réunions").textContent()).toBe("2");
  expect(answered).toEqual([]);
});

it("a style chosen in the picker redraws the user's avatar at once, before the backend answers", async () => {
  const o = await openProfile({ audit: true });
  const header = o.page.locator(".profile-photo [data-avatar-style]");
  expect(await header.getAttribute("data-avatar-style")).toBe("marble");
  const before = await header.innerHTML();
  await pages.world().standIn.script({ method: "PUT", path: "/profile/update", responses: [{ route: true, delay_ms: 5000 }] });
  const answered = answersFrom(o);
  await o.page.getByRole("radio", { name: "Style ring" }).click();
  await expect.poll(() => header.getAttribute("data-avatar-style"), { timeout: 4_000 }).toBe("ring");
  expect(await header.innerHTML()).not.toBe(before);
  expect(await o.page.getByRole("radio", { name: "Style ring" }).getAttribute("aria-checked")).toBe("true");
  expect(answered.filter((answer) => answer.endsWith("/profile/update"))).toEqual([]);
  expect(await o.page.evaluate(() => localStorage.getItem("vantrel_avatar_variant_u1"))).toBe("ring");
  await expect
    .poll(
      () =>
        requests()
          .filter((r) => r.path === "/profile/update")
          .map((r) => (r as { body_json?: unknown }).body_json),
      { timeout: 15_000 },
    )
    .toEqual([{ avatar_variant: "ring" }]);
});

it("the name is saved trimmed, and not at all when unchanged; the sign-out leaves for /auth", async () => {
  const o = await openProfile();
  await o.page.getByRole("button", { name: "Alice Martin" }).click();
  await o.page.getByLabel("Nom", { exact: true }).press("Enter");
  await o.page.getByRole("heading", { name: "Alice Martin" }).waitFor();
  await o.page.getByRole("button", { name: "Alice Martin" }).click();
  await o.page.getByLabel("Nom", { exact: true }).fill("  Alice Dubois  ");
  await o.page.getByLabel("Nom", { exact: true }).press("Enter");
  await toast(o, "Nom mis à jour").waitFor();
  await o.page.getByRole("heading", { name: "Alice Dubois" }).waitFor();
  expect(
    requests()
      .filter((r) => r.path === "/profile/update")
      .map((r) => (r as { body_json?: unknown }).body_json),
  ).toEqual([{ full_name: "Alice Dubois" }]);

  // The sign-out drops the session's flag, so the sign-in page loads as a
  // session's first page and clears what the last one left.
  await o.page.evaluate(() => sessionStorage.setItem("auto_start_recording", "1"));
  await o.page.getByRole("button", { name: "Se déconnecter" }).click();
  await o.page.getByRole("heading", { name: "Content de vous revoir" }).waitFor();
  expect(await o.page.evaluate(() => [location.pathname, sessionStorage.getItem("auto_start_recording")])).toEqual(["/auth", null]);
  expect(o.desktop.callsOf("secure_delete").length).toBeGreaterThan(0);
});

it("the sign-out leaves the store's record empty for whoever signs in next", async () => {
  const o = await openProfile();
  await expect.poll(async () => (await storedLists(o)).meetings).toBe(2);
  await o.page.getByRole("button", { name: "Se déconnecter" }).click();
  await o.page.getByRole("heading", { name: "Content de vous revoir" }).waitFor();
  expect(await storedLists(o)).toEqual({ meetings: 0, sharedMeetings: 0, templates: 0, folders: 0, contacts: 0 });
});

// The interface sounds module as the page builds it, run in Chromium with
// every audio context made and every oscillator started counted.
async function soundsPage() {
  // Bundled with what it imports, as one script.
  const built = await build({
    configFile: false,
    logLevel: "silent",
    build: { write: false, minify: false, lib: { entry: join(import.meta.dirname, "../../ui/soundDesign.ts"), formats: ["iife"], name: "vantrelSounds" } },
  });
  const outputs = Array.isArray(built) ? built : [built];
  const code = outputs.flatMap((one) => ("output" in one ? one.output : [])).find((chunk) => chunk.type === "chunk")?.code ?? "";
  const opened = await pages.open("/auth");
  const { page } = opened;
  await page.evaluate(() => {
    const counts = { contexts: 0, starts: 0 };
    (window as unknown as { soundCounts: typeof counts }).soundCounts = counts;
    const Original = window.AudioContext;
    window.AudioContext = class extends Original {
      constructor(options?: AudioContextOptions) {
        super(options);
        counts.contexts++;
      }
    };
    // The oscillator's own start is the scheduled source's.
    OscillatorNode.prototype.start = function (this: OscillatorNode, when?: number) {
      counts.starts++;
      AudioScheduledSourceNode.prototype.start.call(this, when);
    };
  });
  await page.evaluate(`${code}\nwindow.vantrelSounds = vantrelSounds;`);
  // What the calls started, under these settings.
  return async (reducedMotion: boolean, switchValue: string | null, names: readonly string[]) => {
    await page.emulateMedia({ reducedMotion: reducedMotion ? "reduce" : "no-preference" });
    return page.evaluate(
      ([value, called]) => {
        if (value === null) localStorage.removeItem("vantrel_sound_design_enabled");
        else localStorage.setItem("vantrel_sound_design_enabled", value);
        const counts = (window as unknown as { soundCounts: { contexts: number; starts: number } }).soundCounts;
        const before = { ...counts };
        const { uiSounds } = (window as unknown as { vantrelSounds: { uiSounds: Record<string, () => void> } }).vantrelSounds;
        for (const name of called) uiSounds[name]?.();
        return { contexts: counts.contexts - before.contexts, starts: counts.starts - before.starts };
      },
      [switchValue, names] as const,
    );
  };
}

const EVERY_SOUND = ["click", "toggle", "success", "tab", "pop", "save", "delete", "discard", "slide", "warning", "hover", "generate", "softSlide", "softTab"];

it("with reduced motion, or with the switch off, no interface sound starts; click never does", async () => {
  const play = await soundsPage();
  const cases = [
    [true, null, EVERY_SOUND],
    [true, "true", EVERY_SOUND],
    [false, "false", EVERY_SOUND],
    [false, null, ["click"]],
    [false, null, ["save", "tab", "discard"]],
    [false, "true", ["delete"]],
    [true, null, ["save"]],
  ] as const;
  const seen = [];
  for (const [reduced, switchValue, names] of cases) seen.push(await play(reduced, switchValue, names));
  expect(seen).toEqual([
    { contexts: 0, starts: 0 },
    { contexts: 0, starts: 0 },
    { contexts: 0, starts: 0 },
    { contexts: 0, starts: 0 },
    // The first sound that plays makes the page's one context.
    { contexts: 1, starts: 5 },
    { contexts: 0, starts: 1 },
    { contexts: 0, starts: 0 },
  ]);
});
