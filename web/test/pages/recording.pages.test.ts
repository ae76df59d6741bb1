// The main window while recording, with the test desktop: one get_status
// in flight at most when each answer takes 2 s, and the close question
// (Annuler keeps the program, the confirmation saves the recording and
// quits, a stop that never answers still quits, no question while a save
// dialog is open).

import { beforeEach, expect, it } from "vitest";

import { MockDesktop } from "../mock-bridge/desktop";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

beforeEach(async () => {
  await pages.world().standIn.reset();
  await pages.world().standIn.setState({ users: { "t-marie": { id: 1, email: "marie@example.fr", is_admin: false } } });
});

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const recordingStatus = {
  is_recording: true,
  is_paused: false,
  is_system_audio_recording: true,
  system_audio_available: true,
  system_audio_permission: true,
  online: true,
  queue_len: 0,
  pending_queue_count: 0,
  last_result: null,
  recording_started_at_ms: Date.now() - 65_000,
  recording_duration_secs: 65,
};

// A desktop that records, signed in as Marie.
function recordingDesktop(): MockDesktop {
  const desktop = new MockDesktop();
  desktop.keepCredentials({ auth_token: "t-marie" });
  desktop.answer("get_status", () => recordingStatus);
  desktop.answer("list_jobs", () => []);
  desktop.answer("notify_frontend_ready", () => null);
  desktop.answer("quit_application", () => null);
  return desktop;
}

async function closeListened(opened: Opened): Promise<void> {
  await expect.poll(() => opened.desktop.listening("main-window-close-requested")).toBe(1);
  // The poll has applied a status read: the page knows it records.
  await expect.poll(() => opened.desktop.callsOf("get_status").length).toBeGreaterThanOrEqual(2);
  await wait(200);
}

const CLOSE_QUESTION = {
  message: "Un enregistrement est en cours. Il sera arrêté et sauvegardé, puis Vantrel se fermera.",
  title: "Quitter Vantrel ?",
  kind: "warning",
  buttons: { OkCancelCustom: ["Sauvegarder et quitter", "Annuler"] },
};

it("with get_status answering in 2 s, the main window has at most one read in flight over 10 s", async () => {
  const desktop = recordingDesktop();
  let inFlight = 0;
  let most = 0;
  desktop.answer("get_status", async () => {
    inFlight += 1;
    most = Math.max(most, inFlight);
    await wait(2_000);
    inFlight -= 1;
    return recordingStatus;
  });
  await pages.open("/", { desktop });
  await expect.poll(() => desktop.callsOf("get_status").length).toBeGreaterThanOrEqual(1);
  await wait(10_000);
  expect(most).toBe(1);
  // Reads went on, one after the other (10 s of 2 s replies).
  expect(desktop.callsOf("get_status").length).toBeGreaterThanOrEqual(4);
  expect(desktop.callsOf("notify_frontend_ready")).toHaveLength(1);
}, 40_000);

it("a close while recording asks in French: Annuler keeps the program, the confirmation saves the recording, then quits", async () => {
  const desktop = recordingDesktop();
  const answers = ["Annuler", "Sauvegarder et quitter"];
  desktop.answer("plugin:dialog|message", () => answers.shift() ?? "Annuler");
  desktop.answer("stop_record", () => ({ ...recordingStatus, is_recording: false }));
  const opened = await pages.open("/", { desktop });
  await closeListened(opened);

  desktop.emit("main-window-close-requested", { close_to_tray: false });
  await expect.poll(() => desktop.callsOf("plugin:dialog|message").length).toBe(1);
  expect(desktop.callsOf("plugin:dialog|message")[0]?.args).toEqual(CLOSE_QUESTION);
  await wait(500);
  expect(desktop.callsOf("quit_application")).toEqual([]);
  expect(desktop.callsOf("stop_record")).toEqual([]);

  desktop.emit("main-window-close-requested", { close_to_tray: false });
  await expect.poll(() => desktop.callsOf("quit_application").length).toBe(1);
  expect(desktop.callsOf("plugin:dialog|message")).toHaveLength(2);
  // Stopped and saved as the pill's stop does, before the quit.
  const stops = desktop.callsOf("stop_record");
  expect(stops).toHaveLength(1);
  expect(stops[0]?.args.token).toBe("t-marie");
  expect(String(stops[0]?.args.title)).toMatch(/^Enregistrement du .+ à \d{2}:\d{2}$/);
  expect(desktop.callsOf("notify_frontend_ready")).toHaveLength(1);
});

it("a confirmed close whose stop never answers still quits", async () => {
  const desktop = recordingDesktop();
  desktop.answer("plugin:dialog|message", () => "Sauvegarder et quitter");
  desktop.answer("stop_record", () => new Promise(() => undefined));
  const opened = await pages.open("/", { desktop });
  await closeListened(opened);
  desktop.emit("main-window-close-requested", { close_to_tray: false });
  await expect.poll(() => desktop.callsOf("stop_record").length).toBe(1);
  await expect.poll(() => desktop.callsOf("quit_application").length, { timeout: 25_000 }).toBe(1);
}, 40_000);

it("a close while the save dialog is open quits without asking", async () => {
  const desktop = recordingDesktop();
  let answerSave!: (path: string | null) => void;
  desktop.answer("plugin:dialog|save", () => new Promise((resolve) => (answerSave = resolve)));
  desktop.answer("plugin:fs|write_file", () => null);
  desktop.answer("plugin:dialog|message", () => "No");
  await pages.world().standIn.post("/__page/meetings", {
    meetings: [{ id: "m-1", title: "Point budget", user_id: "1", created_at: "2026-03-12T09:00:00Z", transcript_status: "completed", transcript_text: "Léa: Bonjour.", summary_status: "pending" }],
  });
  await pages.world().standIn.post("/__profile/state", {
    accounts: { "t-marie": { profile: { id: 1, email: "marie@example.fr", full_name: "Marie Curie" }, share_id: "MAR123", contacts: [] } },
  });
  const opened = await pages.open("/meetings/m-1", { desktop });
  await closeListened(opened);
  const detail = opened.page.getByRole("dialog", { name: "Point budget" });
  await detail.getByRole("button", { name: "Exporter", exact: true }).click();
  await opened.page.getByRole("menuitem", { name: "Exporter en PDF" }).click();
  await expect.poll(() => desktop.callsOf("plugin:dialog|save").length).toBe(1);

  desktop.emit("main-window-close-requested", { close_to_tray: false });
  await expect.poll(() => desktop.callsOf("quit_application").length).toBe(1);
  expect(desktop.callsOf("plugin:dialog|message")).toEqual([]);
  answerSave(null);
});
