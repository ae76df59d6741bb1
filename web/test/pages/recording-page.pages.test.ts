// The recording page in Chromium against the stand-in backend, the native
// side scripted by the test desktop: a recording started, finished and
// saved; failed and broken stops told on the meetings page; tray and
// shortcut events from any page; the scenery animated only while recording.

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({ users: { "t-marie": { id: 1, email: "marie@example.fr", is_admin: false } } });
  // The meetings page reads the contacts too.
  await pages.world().standIn.post("/__profile/state", {
    accounts: { "t-marie": { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
});

interface Native {
  recording: boolean;
  paused: boolean;
  online: boolean;
  stop: () => unknown;
}

// A desktop signed in as Marie whose recorder follows the page's commands.
function recorderDesktop(overrides: Partial<Native> = {}): { desktop: MockDesktop; native: Native } {
  const native: Native = { recording: false, paused: false, online: true, stop: () => ({ is_recording: false, is_paused: false }), ...overrides };
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  const status = () => ({
    is_recording: native.recording,
    is_paused: native.paused,
    is_system_audio_recording: native.recording,
    system_audio_available: true,
    system_audio_permission: true,
    online: native.online,
    queue_len: 0,
    pending_queue_count: 0,
    last_result: null,
    ...(native.recording ? { recording_started_at_ms: Date.now() - 3_000, recording_duration_secs: 3 } : {}),
  });
  const answers: Record<string, () => unknown> = {
    get_status: status,
    start_record: () => {
      native.recording = true;
      native.paused = false;
      return status();
    },
    pause_record: () => {
      native.paused = true;
      return true;
    },
    resume_record: () => {
      native.paused = false;
      return true;
    },
    stop_record: () => {
      native.recording = false;
      native.paused = false;
      return native.stop();
    },
    cancel_record: () => {
      native.recording = false;
      return status();
    },
    quick_online_check: () => native.online,
    list_jobs: () => [],
    notify_frontend_ready: () => null,
    set_recording_active: () => null,
    tcc_status: () => 2,
    request_mic_permission: () => true,
    get_active_video_app: () => "Zoom",
    has_system_audio_permission: () => true,
    list_audio_devices: () => [{ name: "Micro intégré", is_default: true }],
    get_mic_audio_level: () => 0.05,
    get_system_audio_level: () => 0.02,
    open_path_in_finder: () => null,
  };
  for (const [cmd, answer] of Object.entries(answers)) desktop.answer(cmd, answer);
  return { desktop, native };
}

const fullDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });

async function recordAndSave(opened: Opened, title: string): Promise<void> {
  const { page, desktop } = opened;
  await page.getByRole("button", { name: "Enregistrer" }).click();
  await expect.poll(() => desktop.callsOf("start_record").length).toBe(1);
  await page.getByRole("button", { name: "Terminer" }).click();
  const dialog = page.getByRole("dialog", { name: "Sauvegarder" });
  await dialog.waitFor();
  await dialog.getByRole("textbox", { name: "Titre de l'enregistrement" }).fill(title);
  await dialog.getByRole("button", { name: "Sauvegarder" }).click();
  await expect.poll(() => desktop.callsOf("stop_record").length).toBe(1);
}

const pendingRecordings = (opened: Opened) => opened.page.evaluate(() => localStorage.getItem("vantrel.pendingRecordings"));

it("Enregistrer, Terminer and Sauvegarder start and stop the recorder with the token and titles, and land on the meetings", async () => {
  const { desktop } = recorderDesktop();
  const opened = await pages.open("/", { desktop, audit: true });
  await opened.page.getByText("Prêt à enregistrer").waitFor();
  await recordAndSave(opened, "Revue produit");

  expect(desktop.callsOf("start_record").map((call) => call.args)).toEqual([{ mode: "both", token: "t-marie", title: `Réunion Zoom — ${fullDate.format(new Date())}` }]);
  expect(desktop.callsOf("pause_record")).toHaveLength(1);
  expect(desktop.callsOf("stop_record").map((call) => call.args)).toEqual([{ token: "t-marie", title: "Revue produit" }]);
  await expect.poll(() => new URL(opened.page.url()).pathname).toBe("/meetings");
  // The native side heard the recording shown, then no longer (the dialog opened, the save ended).
  const active = desktop.callsOf("set_recording_active").map((call) => call.args.active);
  expect(active).toContain(true);
  expect(active.at(-1)).toBe(false);
  await expect.poll(() => desktop.callsOf("set_recording_active").at(-1)?.args).toEqual({ active: false, paused: false });
  expect(await opened.page.getByRole("alert").count()).toBe(0);
});

it("a rejected stop made offline shows its error on the meetings page, with no saved toast and no pending recording", async () => {
  const { desktop } = recorderDesktop({
    online: false,
    stop: () => {
      throw new Error("Pas de connexion au moteur d'enregistrement");
    },
  });
  const opened = await pages.open("/", { desktop });
  await opened.page.getByText("Prêt à enregistrer").waitFor();
  await recordAndSave(opened, "Point équipe");

  await expect.poll(() => new URL(opened.page.url()).pathname).toBe("/meetings");
  const alert = opened.page.getByRole("alert").filter({ hasText: "L'enregistrement n'a pas pu être sauvegardé" });
  await alert.waitFor();
  expect(await alert.textContent()).toContain("Pas de connexion au moteur d'enregistrement");
  await wait(500);
  expect(await opened.page.getByText("Enregistrement sauvegardé").count()).toBe(0);
  expect(await pendingRecordings(opened)).toBeNull();
  await alert.getByRole("button", { name: "Fermer le message" }).click();
  await alert.waitFor({ state: "detached" });
});

it("a stop made offline keeps a pending recording and says it will be processed later", async () => {
  const { desktop } = recorderDesktop({ online: false });
  const opened = await pages.open("/", { desktop });
  await opened.page.getByText("Prêt à enregistrer").waitFor();
  await recordAndSave(opened, "Point équipe");
  await opened.page.getByText("Il sera traité dès le retour de la connexion.").waitFor();
  const pending = JSON.parse((await pendingRecordings(opened)) ?? "[]") as { title: string }[];
  expect(pending.map((entry) => entry.title)).toEqual(["Point équipe"]);
});

it("a broken recording opens its dialog on the meetings page, which opens the folder", async () => {
  const { desktop } = recorderDesktop({
    stop: () => ({ is_recording: false, is_paused: false, stop_error: { kind: "broken_wav", message: "Le fichier audio est illisible.", broken_path: "/home/marie/rec/a.wav" } }),
  });
  desktop.answer("open_path_in_finder", ({ path }) => {
    if (path === "/home/marie/rec/a.wav") throw new Error("Chemin introuvable : /home/marie/rec/a.wav");
    return null;
  });
  const opened = await pages.open("/", { desktop, audit: true });
  await opened.page.getByText("Prêt à enregistrer").waitFor();
  await recordAndSave(opened, "Atelier");

  await expect.poll(() => new URL(opened.page.url()).pathname).toBe("/meetings");
  const dialog = opened.page.getByRole("alertdialog", { name: "Enregistrement non récupérable" });
  await dialog.waitFor();
  expect(await dialog.textContent()).toContain("Le fichier audio est illisible.");
  await dialog.getByRole("button", { name: "Ouvrir le dossier" }).click();
  await expect.poll(() => desktop.callsOf("open_path_in_finder").map((call) => call.args.path)).toEqual(["/home/marie/rec/a.wav", "/home/marie/rec"]);
  expect(await pendingRecordings(opened)).toBeNull();
  expect(await opened.page.getByText("Enregistrement sauvegardé").count()).toBe(0);
  await dialog.getByRole("button", { name: "Fermer" }).click();
  await dialog.waitFor({ state: "detached" });
});

it("tray and shortcut events act from another route: the recording page comes up and records", async () => {
  const { desktop } = recorderDesktop();
  const opened = await pages.open("/meetings", { desktop });
  await expect.poll(() => desktop.listening("tray-start-recording")).toBeGreaterThanOrEqual(1);
  desktop.emit("tray-start-recording", null);
  await expect.poll(() => desktop.callsOf("start_record").length).toBe(1);
  await opened.page.getByText("Enregistrement en cours").waitFor();
  expect(new URL(opened.page.url()).pathname).toBe("/");

  // Back on the meetings, the record shortcut finishes: the save dialog.
  await opened.page.goto(pages.world().assetsUrl + "/meetings");
  // The new page's frame listens and its poll has seen the recording (the banner).
  await opened.page.getByText("Enregistrement en cours").first().waitFor();
  desktop.emit("global-shortcut-toggle-recording", null);
  await opened.page.getByRole("dialog", { name: "Sauvegarder" }).waitFor();
  expect(desktop.callsOf("pause_record")).toHaveLength(1);
  expect(desktop.callsOf("stop_record")).toEqual([]);
});

it("with the main window hidden, the record shortcut saves the recording at once, without the dialog", async () => {
  const { desktop, native } = recorderDesktop();
  native.recording = true;
  const opened = await pages.open("/meetings", { desktop });
  await expect.poll(() => desktop.listening("main-window-hidden")).toBeGreaterThanOrEqual(1);
  desktop.emit("main-window-hidden", null);
  desktop.emit("global-shortcut-toggle-recording", null);
  await expect.poll(() => desktop.callsOf("stop_record").length).toBe(1);
  expect(String(desktop.callsOf("stop_record")[0]?.args.title)).toMatch(/^Enregistrement du .+ à \d{2}:\d{2}$/);
  expect(desktop.callsOf("pause_record")).toEqual([]);
  expect(await opened.page.getByRole("dialog", { name: "Sauvegarder" }).count()).toBe(0);
  await expect.poll(() => new URL(opened.page.url()).pathname).toBe("/meetings");
});

it("the pill's stop on the meetings page saves the running recording under a dated title, without asking", async () => {
  const { desktop, native } = recorderDesktop();
  native.recording = true;
  const dayBefore = fullDate.format(new Date());
  const opened = await pages.open("/meetings", { desktop });
  await expect.poll(() => desktop.listening("floating-pill-stop")).toBeGreaterThanOrEqual(1);
  desktop.emit("floating-pill-stop", null);

  await expect.poll(() => desktop.callsOf("stop_record").length).toBe(1);
  const args = desktop.callsOf("stop_record")[0]?.args ?? {};
  expect(args.token).toBe("t-marie");
  const title = String(args.title);
  expect(title).toMatch(/^Enregistrement du .+ à \d{2}:\d{2}$/);
  const days = [dayBefore, fullDate.format(new Date())];
  expect(days.some((day) => title.startsWith(`Enregistrement du ${day} à `))).toBe(true);
  // Saved at once: no pause for the save dialog, which never opened.
  expect(desktop.callsOf("pause_record")).toEqual([]);
  expect(desktop.callsOf("start_record")).toEqual([]);
  await expect.poll(() => new URL(opened.page.url()).pathname).toBe("/meetings");
});

it("at rest the scenery stays still and its player is never fetched; a recording fetches and plays it", async () => {
  const { desktop } = recorderDesktop();
  const opened = await pages.open("/", { desktop });
  const { page } = opened;
  const fetched: string[] = [];
  page.on("request", (sent) => {
    const path = new URL(sent.url()).pathname;
    if (path === "/dotlottie-player.wasm" || path === "/animations/meeting.json") fetched.push(path);
  });
  await page.getByText("Prêt à enregistrer").waitFor();
  const scenery = page.locator(".rec-scenery");
  // Long enough for two animation frames and the player's module, were it asked for.
  await opened.settle();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)))));
  expect(await scenery.getAttribute("data-lottie")).toBe("still");
  expect(fetched).toEqual([]);

  await page.getByRole("button", { name: "Enregistrer" }).click();
  await expect.poll(() => scenery.getAttribute("data-lottie")).toBe("ready");
  expect(fetched.sort()).toEqual(["/animations/meeting.json", "/dotlottie-player.wasm"]);
  const picture = () => scenery.locator("canvas").evaluate((canvas: HTMLCanvasElement) => canvas.toDataURL());
  const first = await picture();
  await expect.poll(picture).not.toBe(first);
});

it("a recording stopped from outside the page leaves no title behind: the next one is named afresh", async () => {
  const { desktop, native } = recorderDesktop();
  const opened = await pages.open("/", { desktop });
  const { page } = opened;
  await page.getByText("Prêt à enregistrer").waitFor();
  await page.getByRole("button", { name: "Enregistrer" }).click();
  await expect.poll(() => desktop.callsOf("start_record").length).toBe(1);
  await page.getByRole("button", { name: "Terminer" }).waitFor();
  // The tray's stop: the native side stops, the page only hears the status.
  native.recording = false;
  native.paused = false;
  await page.getByText("Prêt à enregistrer").waitFor({ timeout: 15_000 });
  desktop.answer("get_active_video_app", () => "Teams");
  await page.getByRole("button", { name: "Enregistrer" }).click();
  await expect.poll(() => desktop.callsOf("start_record").length).toBe(2);
  const day = fullDate.format(new Date());
  expect(desktop.callsOf("start_record").map((call) => call.args.title)).toEqual([`Réunion Zoom — ${day}`, `Réunion Teams — ${day}`]);
});

it("a saved recording whose upload failed shows its card and retry beside the page's own card of that title; the retry sends the job again", async () => {
  const { desktop } = recorderDesktop();
  const now = new Date().toISOString();
  let jobs: object[] = [];
  desktop.answer("list_jobs", () => jobs);
  desktop.answer("retry_single_job", () => null);
  const opened = await pages.open("/", { desktop });
  const { page } = opened;
  await page.getByText("Prêt à enregistrer").waitFor();
  // The native side keeps the recording as a job whose upload fails.
  jobs = [{ id: "j1", file_path: "/q/j1.wav", status: "failed", retries: 1, updated_at: now, created_at: now, title: "Revue produit", duration_secs: 42 }];
  await recordAndSave(opened, "Revue produit");
  await expect.poll(() => new URL(page.url()).pathname).toBe("/meetings");
  await page.locator("article.meeting-card", { hasText: "Revue produit" }).waitFor();
  const card = page.locator('[data-pending-key="job-j1"]');
  await card.getByText("Échec 1/10").waitFor({ timeout: 15_000 });
  await card.getByRole("button", { name: "Réessayer l'upload" }).click();
  await expect.poll(() => desktop.callsOf("retry_single_job").map((call) => call.args.jobId)).toEqual(["j1"]);
});

it("with a notice shown above the page, the REC and PAUSE badge stays inside the window and the page does not scroll", async () => {
  const { desktop } = recorderDesktop({ online: false });
  const opened = await pages.open("/", { desktop });
  const { page } = opened;
  await page.getByText("Prêt à enregistrer").waitFor();
  await page
    .getByText(/^Hors ligne — /)
    .first()
    .waitFor();
  await page.getByRole("button", { name: "Enregistrer" }).click();
  const badge = page.locator(".rec-badge");
  const placed = () =>
    badge.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const area = document.querySelector(".frame-content");
      return { inside: box.bottom <= window.innerHeight && box.bottom <= (area?.getBoundingClientRect().bottom ?? 0), scrolls: area ? area.scrollHeight > area.clientHeight : true };
    });
  await badge.waitFor();
  expect(await placed()).toEqual({ inside: true, scrolls: false });
  await page.getByRole("button", { name: "Pause" }).click();
  await page.locator(".rec-badge-paused").waitFor();
  expect(await placed()).toEqual({ inside: true, scrolls: false });
});
