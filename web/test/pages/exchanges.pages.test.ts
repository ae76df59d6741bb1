// "Mes échanges" in Chromium against the stand-in: the list loaded 30
// cards at a time and drawn only where it is scrolled to (the page holds no
// more elements after thousands of cards, and Tab reaches every card),
// shared meetings once, imports that fail or are retried,
// a file dropped on the window from the desktop, the pending-upload cards,
// and the meeting opened and closed by keyboard.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const TOKEN = "t-marie";
const UPLOAD = "/api/simple/meetings/upload";
const DAY = 86_400_000;

const meetingsAt = (count: number, now = Date.now()) =>
  Array.from({ length: count }, (_, i) => ({
    id: `m${i}`,
    title: `Réunion ${i}`,
    created_at: new Date(now - i * 3 * 3_600_000).toISOString(),
    transcript_status: "completed",
    audio_duration: 600,
  }));

async function standIn(own: object[], shared: object[] = []): Promise<void> {
  const { standIn: stub } = pages.world();
  await stub.reset();
  await stub.setState({ users: { [TOKEN]: { id: 1, email: "marie@example.fr", is_admin: false } } });
  await stub.post("/__page/meetings", { meetings: own });
  await stub.post("/__exchanges/state", { shared });
  await stub.post("/__profile/state", {
    accounts: { [TOKEN]: { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
}

function signedIn(jobs: () => unknown[] = () => []): MockDesktop {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: TOKEN });
  desktop.answer("get_status", () => ({ is_recording: false, is_paused: false, online: true, queue_len: 0, pending_queue_count: 0, last_result: null }));
  desktop.answer("list_jobs", jobs);
  desktop.answer("notify_frontend_ready", () => null);
  return desktop;
}

async function openList(options: { desktop?: MockDesktop; clock?: boolean; audit?: boolean; at?: string } = {}): Promise<Opened> {
  const opened = await pages.open(options.at ?? "/meetings", { desktop: options.desktop ?? signedIn(), clock: options.clock, audit: options.audit });
  opened.page.setDefaultTimeout(15_000);
  await opened.page.getByRole("heading", { name: "Mes échanges" }).waitFor();
  return opened;
}

const cards = (o: Opened) => o.page.locator("article.meeting-card");
// The cards loaded: the list draws only those in view, each telling its
// place among them.
const loaded = async (o: Opened) => Number((await cards(o).first().getAttribute("aria-setsize")) ?? Number.NaN);
const uploads = () => pages.requests().filter((r) => r.method === "POST" && r.path === UPLOAD).length;

beforeEach(async () => {
  await standIn([]);
});

it('renders 30 of 100 meetings, 15 more per "Charger plus", and a shared meeting that is also own once', async () => {
  const own = meetingsAt(100);
  await standIn(own, [
    { ...own[0], owner_name: "Paul" },
    { id: "s1", title: "Point partagé", created_at: new Date().toISOString(), owner_name: "Paul", role: "editor" },
  ]);
  const opened = await openList({ audit: true });
  const { page } = opened;
  await expect.poll(() => loaded(opened)).toBe(30);
  await page.getByText("100 échanges · 16,7h analysées").waitFor();
  // The shared meeting that is also own shows once, as own.
  expect(await page.locator('[data-meeting-id="m0"]').count()).toBe(1);
  await page.getByText("Par Paul · Éditeur").waitFor();
  // Clicked where it stands (scrolling to it would load more by itself).
  await page.getByRole("button", { name: "Charger plus" }).dispatchEvent("click");
  await expect.poll(() => loaded(opened)).toBe(45);
  await page.getByRole("heading", { name: /^Hier/ }).waitFor();
  // Scrolling to within 360 px of the end loads 15 more.
  await page.locator(".exchanges-list").evaluate((list) => list.scrollTo({ top: list.scrollHeight }));
  await expect.poll(() => loaded(opened)).toBe(60);
  // The end of the list as it was shows the cards loaded by the click.
  await page.locator('[data-meeting-id="m44"]').waitFor();
  // A search starts again at 30 and keeps matches only.
  await page.getByRole("searchbox", { name: "Rechercher un échange" }).fill("réunion 9");
  await expect.poll(() => loaded(opened)).toBe(11);
  await expect.poll(() => cards(opened).count()).toBe(11);
});

it("with 10,000 meetings the page holds no more elements after hundreds of wheel steps, and the day headings follow the scroll", async () => {
  const own = meetingsAt(10_000);
  await standIn([]);
  const { standIn: stub } = pages.world();
  // The stand-in reads a JSON body of at most 1 MiB: the list goes in parts.
  await stub.post("/__page/meetings", { meetings: own.slice(0, 1_000) });
  for (let at = 1_000; at < own.length; at += 1_000) await stub.post("/__page/meetings/more", { meetings: own.slice(at, at + 1_000) });
  const opened = await openList();
  const { page } = opened;
  await page.getByText(/^10\s?000 échanges/).waitFor({ timeout: 30_000 });
  await expect.poll(() => loaded(opened)).toBe(30);
  const elements = () => page.evaluate(() => document.getElementsByTagName("*").length);
  const before = await elements();

  const box = await page.locator(".exchanges-list").boundingBox();
  if (!box) throw new Error("no list");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let step = 0; step < 300; step += 1) await page.mouse.wheel(0, 600);
  await expect.poll(() => loaded(opened), { timeout: 30_000 }).toBeGreaterThanOrEqual(150);
  const after = await elements();
  // Far more cards loaded than at the start, the same few drawn.
  expect(await cards(opened).count()).toBeLessThan(40);
  expect(after).toBeLessThanOrEqual(before * 1.5);
  // A day's heading is drawn with the cards in view.
  const top = Number(await cards(opened).first().getAttribute("aria-posinset"));
  expect(top).toBeGreaterThan(60);
  expect(await page.locator(".day-heading").count()).toBeGreaterThanOrEqual(1);
}, 120_000);

it("Tab reaches every card loaded, in order, beyond those first drawn", async () => {
  await standIn(meetingsAt(100));
  const opened = await openList();
  const { page } = opened;
  await expect.poll(() => loaded(opened)).toBe(30);
  const drawnAtFirst = await cards(opened).count();
  expect(drawnAtFirst).toBeLessThan(30);
  await cards(opened).first().focus();
  const reached: number[] = [];
  const place = () => page.evaluate(() => (document.activeElement?.matches("article.meeting-card") ? Number(document.activeElement.getAttribute("aria-posinset")) : null));
  for (let press = 0; press < 600 && !reached.includes(30); press += 1) {
    const at = await place();
    if (at !== null && reached.at(-1) !== at) reached.push(at);
    if (!reached.includes(30)) await page.keyboard.press("Tab");
  }
  expect(reached.slice(0, 30)).toEqual(Array.from({ length: 30 }, (_, index) => index + 1));
});

it("an import answered 413 is tried once, its optimistic card goes, and the JSON detail is shown", async () => {
  await pages.world().standIn.script({ method: "POST", path: UPLOAD, responses: [{ status: 413, body: { detail: "Fichier trop volumineux" } }], then: "repeat_last" });
  const opened = await openList();
  const { page } = opened;
  await page.getByText("Aucun échange").first().waitFor();
  await page.getByRole("button", { name: "Importer", exact: true }).click();
  await page.getByLabel("Choisir un fichier audio ou vidéo").setInputFiles({ name: "atelier.wav", mimeType: "audio/wav", buffer: Buffer.alloc(4_096, 1) });
  await expect.poll(() => page.getByLabel("Nom de la conversation").inputValue()).toBe("atelier");
  await page.getByRole("dialog").getByRole("button", { name: "Importer", exact: true }).click();
  await page.getByText("Import échoué").waitFor();
  await page.getByText("Fichier trop volumineux").waitFor();
  // Back on the preview, no card left behind.
  await page.getByRole("heading", { name: "Confirmer l'import" }).waitFor();
  expect(await cards(opened).count()).toBe(0);
  expect(uploads()).toBe(1);
});

it("an import answered 503 three times, then 200, succeeds after the waits", async () => {
  await pages.world().standIn.script({
    method: "POST",
    path: UPLOAD,
    responses: [{ status: 503, body: { detail: "busy" } }, { status: 503, body: { detail: "busy" } }, { status: 503, body: { detail: "busy" } }, { route: true }],
  });
  const opened = await openList({ clock: true });
  const { page } = opened;
  await page.clock.runFor(200);
  await page.getByRole("button", { name: "Importer", exact: true }).first().click();
  await page.getByLabel("Choisir un fichier audio ou vidéo").setInputFiles({ name: "revue.mp3", mimeType: "audio/mpeg", buffer: Buffer.alloc(2_048, 2) });
  await page.getByRole("dialog").getByRole("button", { name: "Importer", exact: true }).click();
  // The optimistic card shows while the attempts run.
  await page.locator('article[data-meeting-id^="upload-pending-"]').waitFor();
  for (let i = 0; i < 40 && uploads() < 4; i++) {
    await page.clock.runFor(1_000);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  expect(uploads()).toBe(4);
  await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
  await page.locator('article[data-meeting-id="upload-1"]').waitFor();
  expect(await page.locator('article[data-meeting-id^="upload-pending-"]').count()).toBe(0);
});

it("files dropped on the window light the layer, then open the preview with the first audio file", async () => {
  const desktop = signedIn();
  desktop.answer("read_dropped_audio_file", ({ path }) => {
    if (path !== "/home/marie/Bureau/entretien.wav") throw new Error("unexpected path");
    return new Uint8Array(3 * 1024 * 1024 + 5_243);
  });
  const opened = await openList({ desktop });
  const { page } = opened;
  await expect.poll(() => desktop.listening("window-file-drop")).toBe(1);
  desktop.emit("window-file-drag-enter", {});
  await page.getByText("Déposez vos fichiers ici").waitFor();
  desktop.emit("window-file-drag-leave", {});
  await expect.poll(() => page.locator(".drop-layer").count()).toBe(0);
  desktop.emit("window-file-drag-enter", {});
  desktop.emit("window-file-drop", { paths: ["/home/marie/notes.txt", "/home/marie/Bureau/entretien.wav", "/home/marie/b.mp3"] });
  await page.getByRole("heading", { name: "Confirmer l'import" }).waitFor();
  await page.getByText("entretien.wav").waitFor();
  await page.getByText("3.01 MB").waitFor();
  expect(await page.locator(".drop-layer").count()).toBe(0);
  expect(await page.getByLabel("Nom de la conversation").inputValue()).toBe("entretien");
  expect(desktop.callsOf("read_dropped_audio_file").map((c) => c.args.path)).toEqual(["/home/marie/Bureau/entretien.wav"]);
  expect(desktop.callsOf("log_write").map((c) => c.args.message)).toContain("[file-drop] 2 fichier(s) audio reçus");
});

it("an event sent while the page's listener is still being set up reaches the page", async () => {
  // The desktop counts the listener as soon as the listen call reaches it:
  // an event sent that very moment must not be lost on the page's side.
  const desktop = signedIn();
  const listen = desktop.listen.bind(desktop);
  desktop.listen = (window, event, deliver) => {
    const id = listen(window, event, deliver);
    if (event === "window-file-drag-enter") desktop.emit(event, {});
    return id;
  };
  const { page } = await openList({ desktop });
  await page.getByText("Déposez vos fichiers ici").waitFor();
});

it("shows the native jobs not done with their badges, keeps one listing in flight, and retries a job", async () => {
  const now = Date.now();
  const jobs = [
    { id: "j1", file_path: "/q/1.wav", status: "failed", retries: 3, updated_at: new Date(now).toISOString(), created_at: new Date(now - 120_000).toISOString(), title: "Comité", duration_secs: 95 },
    { id: "j2", file_path: "/q/2.wav", status: "failed", retries: 10, updated_at: new Date(now).toISOString(), created_at: new Date(now - DAY).toISOString(), title: "Ancien" },
    { id: "j3", file_path: "/q/3.wav", status: "done", retries: 0, updated_at: new Date(now).toISOString(), created_at: new Date(now).toISOString(), title: "Fini" },
  ];
  // While slow, every listing hangs until released; the most in flight at
  // once is kept.
  let slow = false;
  const hanging: (() => void)[] = [];
  let mostInFlight = 0;
  const desktop = signedIn();
  desktop.answer("list_jobs", async () => {
    if (slow) {
      const done = new Promise<void>((resolve) => hanging.push(resolve));
      mostInFlight = Math.max(mostInFlight, hanging.length);
      await done;
    }
    return jobs;
  });
  desktop.answer("retry_single_job", () => null);
  const opened = await openList({ desktop });
  const { page } = opened;
  const comite = page.locator('[data-pending-key="job-j1"]');
  await comite.getByText("Échec 3/10").waitFor();
  await comite.getByText("1:35").waitFor();
  await page.locator('[data-pending-key="job-j2"]').getByText("Abandon").waitFor();
  expect(await page.locator('[data-pending-key="job-j3"]').count()).toBe(0);
  // A listing that hangs: the 2 s ticks and "queue-updated" start no other.
  // Three readers list the jobs (these cards, the meetings' sync and the
  // session notice), each one listing at a time: never more than three in
  // flight.
  slow = true;
  desktop.emit("queue-updated", null);
  await expect.poll(() => hanging.length).toBeGreaterThan(0);
  desktop.emit("queue-updated", null);
  await page.waitForTimeout(2_500);
  expect(mostInFlight).toBeLessThanOrEqual(3);
  slow = false;
  for (const resolve of hanging.splice(0)) resolve();
  await comite.getByRole("button", { name: "Réessayer l'upload" }).click();
  await expect.poll(() => desktop.callsOf("retry_single_job").map((c) => c.args.jobId)).toEqual(["j1"]);
});

it("opens a card with Enter as a dialog, closes it with Escape, gives the focus back, and ignores a reopen within 500 ms", async () => {
  await standIn(meetingsAt(3));
  const opened = await openList();
  const { page } = opened;
  const card = page.locator('[data-meeting-id="m1"]');
  await card.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Réunion 1" });
  await dialog.waitFor();
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/meetings/m1");
  expect(await page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null)).toBe(true);
  // The page's clock stands still from here on (its timers still run): the
  // Enter below comes within 500 ms of the close however slow the machine.
  await page.clock.setFixedTime(await page.evaluate(() => Date.now()));
  await page.keyboard.press("Escape");
  await expect.poll(() => dialog.count()).toBe(0);
  await expect.poll(() => page.evaluate(() => location.pathname)).toBe("/meetings");
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-meeting-id"))).toBe("m1");
  // At once after the close: ignored.
  await page.keyboard.press("Enter");
  await page.waitForTimeout(100);
  expect(await dialog.count()).toBe(0);
});

it("an address of a meeting the store does not hold opens nothing; one it holds opens", async () => {
  await standIn(meetingsAt(3));
  const missing = await openList({ at: "/meetings/nope" });
  await expect.poll(() => cards(missing).count()).toBe(3);
  expect(await missing.page.getByRole("dialog").count()).toBe(0);
  const held = await openList({ at: "/meetings/m2" });
  await held.page.getByRole("dialog", { name: "Réunion 2" }).waitFor();
});

it("renames a card in place, restores the title when the save is refused, and deletes a meeting", async () => {
  await standIn(meetingsAt(2));
  const opened = await openList();
  const { page } = opened;
  await page.getByRole("button", { name: "Renommer « Réunion 0 »" }).click();
  await page.getByLabel("Titre de l'échange").fill("Comité de pilotage");
  await page.keyboard.press("Enter");
  await page.getByText("Le titre a été mis à jour.").waitFor();
  await page.getByRole("button", { name: "Renommer « Comité de pilotage »" }).waitFor();
  expect(
    pages
      .requests()
      .filter((r) => r.method === "PUT")
      .map((r) => r.path),
  ).toEqual(["/meetings/m0"]);
  // Refused: the old title is back.
  await pages.world().standIn.script({ method: "PUT", path: "/meetings/*", responses: [{ status: 500, body: { detail: "boom" } }] });
  await page.getByRole("button", { name: "Renommer « Réunion 1 »" }).click();
  await page.getByLabel("Titre de l'échange").fill("Autre");
  await page.keyboard.press("Enter");
  await page.getByText("Impossible de modifier le titre.").waitFor();
  await page.getByRole("button", { name: "Renommer « Réunion 1 »" }).waitFor();
  // Deleting asks first.
  await page.locator('[data-meeting-id="m1"]').getByRole("button", { name: "Supprimer" }).click();
  const ask = page.getByRole("alertdialog", { name: "Supprimer l'échange" });
  await ask.getByText("Êtes-vous sûr de vouloir supprimer cet échange ?").waitFor();
  await ask.getByRole("button", { name: "Supprimer" }).click();
  await expect.poll(() => page.locator('[data-meeting-id="m1"]').count()).toBe(0);
  expect(
    pages
      .requests()
      .filter((r) => r.method === "DELETE")
      .map((r) => r.path),
  ).toEqual(["/simple/meetings/m1"]);
});

it("announces a transcription that finishes while the page is shown", async () => {
  const processing = { ...meetingsAt(1)[0], title: "Atelier", transcript_status: "processing" };
  await standIn([processing]);
  const opened = await openList();
  const { page } = opened;
  await page.locator('[data-meeting-id="m0"]').getByText("En cours").waitFor();
  await pages.world().standIn.post("/__page/meetings", { meetings: [{ ...processing, transcript_status: "completed" }] });
  await page.getByText("Transcription terminée").waitFor();
  await page.getByText('"Atelier" est prêt').waitFor();
  await page.locator('[data-meeting-id="m0"]').getByText("Transcrit").waitFor();
});

it("points a new user to the demonstration meeting until the tour is skipped", async () => {
  await standIn([{ id: "demo", title: "Réunion de démonstration", created_at: new Date().toISOString(), transcript_status: "completed" }]);
  const opened = await openList({ audit: true });
  const { page } = opened;
  await page.getByText("Étape 1 sur 3 — Ouvrez la démo").waitFor();
  await page.getByRole("button", { name: "Passer le tour" }).click();
  await expect.poll(() => page.getByText("Étape 1 sur 3 — Ouvrez la démo").count()).toBe(0);
  expect(await page.evaluate(() => localStorage.getItem("vantrel_demo_guided_done_1"))).toBe("true");
  await page.reload();
  await page.locator('[data-meeting-id="demo"]').waitFor();
  await page.waitForTimeout(500);
  expect(await page.getByText("Étape 1 sur 3 — Ouvrez la démo").count()).toBe(0);
});

it("at the tour's second step the detail does not close by its backdrop or Escape; closed by its button the tour is back at step 1, and reopened at step 2", async () => {
  await standIn([{ id: "demo", title: "Réunion de démonstration", created_at: new Date().toISOString(), transcript_status: "completed", transcript_text: "Léa: Bonjour." }]);
  const opened = await openList();
  const { page } = opened;
  const stepOne = page.getByText("Étape 1 sur 3 — Ouvrez la démo");
  const stepTwo = page.getByText("Étape 2 sur 3 — Voir la synthèse");
  await stepOne.waitFor();
  await page.locator('[data-meeting-id="demo"] .card-meta').click();
  const dialog = page.getByRole("dialog", { name: "Réunion de démonstration" });
  await dialog.getByText("Bonjour.").waitFor();
  await stepTwo.waitFor();
  await page.keyboard.press("Escape");
  await page.mouse.click(4, 4);
  // A frame and a task later, any close those asked for has begun.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
  expect(await dialog.count()).toBe(1);
  expect(new URL(page.url()).pathname).toBe("/meetings/demo");

  // The summary tab leads to the last step; closing goes back to the first.
  await dialog.getByRole("tab", { name: "Synthèse" }).click();
  await page.getByText("Étape 3 sur 3 — La synthèse").waitFor();
  await dialog.getByRole("button", { name: "Fermer", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  await stepOne.waitFor();
  // Past the reopening guard, the demonstration opens on its transcript again.
  await expect
    .poll(async () => {
      if ((await dialog.count()) === 0) await page.locator('[data-meeting-id="demo"] .card-meta').dispatchEvent("click");
      return dialog.count();
    })
    .toBe(1);
  await stepTwo.waitFor();
  expect(await page.getByText("Étape 3 sur 3 — La synthèse").count()).toBe(0);
});

it('a list that cannot be read says so with "Réessayer", never the empty account; retrying reads it', async () => {
  await standIn(meetingsAt(2));
  const { standIn: stub } = pages.world();
  await stub.script({ method: "GET", path: "/simple/meetings/", responses: [{ status: 503, body: { detail: "Service Unavailable" } }], then: "repeat_last" });
  const opened = await openList({ clock: true });
  const { page } = opened;
  await page.getByText("Impossible de charger vos réunions. Vérifiez votre connexion.").waitFor();
  expect(await page.getByText("Aucun échange").count()).toBe(0);
  expect(await page.getByText("Importez un fichier audio pour commencer").count()).toBe(0);
  // The page's timers stand still from here on, and its reads with them:
  // only the click below may read the list again.
  const retry = page.getByRole("button", { name: "Réessayer" });
  await retry.waitFor();
  await opened.pauseClock();
  await opened.settle();
  await stub.script({ method: "GET", path: "/simple/meetings/", responses: [{ route: true }], then: "repeat_last" });
  await retry.click();
  await expect.poll(() => cards(opened).count()).toBe(2);
});
