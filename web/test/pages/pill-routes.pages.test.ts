// The floating pill's five events against the native command each one
// makes, on every route of the signed-in frame: the frame hears the event
// wherever the user is, shows the recording page, and the page sends the
// native side start_record, pause_record, resume_record, stop_record or
// cancel_record as the native status calls for, once, and nothing else.

import { beforeEach, expect, it } from "vitest";

import type { MockDesktop } from "../mock-bridge/desktop";
import { arrangeAdmin, openAsAdministrator } from "./adminSession";
import type { Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

// The frame's routes, as a user reaches them (an administrator, so that the
// back office's own routes are shown rather than refused).
const ROUTES = [
  "/",
  "/meetings",
  "/meetings/42",
  "/dossiers",
  "/templates",
  "/shares",
  "/dictionary",
  "/connections",
  "/profile",
  "/settings",
  "/cgu",
  "/cgv",
  "/privacy",
  "/legal",
  "/admin",
  "/admin/users/9001",
  "/admin/organizations/1",
  "/__checks/upload",
];

const RECORDING_COMMANDS = ["start_record", "pause_record", "resume_record", "stop_record", "cancel_record"];

// Each event with the command it makes from the state the one before left.
const STEPS: [string, string][] = [
  ["floating-pill-start", "start_record"],
  ["floating-pill-pause", "pause_record"],
  ["floating-pill-resume", "resume_record"],
  ["floating-pill-stop", "stop_record"],
  ["floating-pill-start", "start_record"],
  ["floating-pill-cancel", "cancel_record"],
];

beforeEach(async () => {
  await arrangeAdmin(pages);
});

// A recorder on the native side that follows the commands it is sent.
function followCommands(desktop: MockDesktop): void {
  const native = { recording: false, paused: false };
  const status = () => ({
    is_recording: native.recording,
    is_paused: native.paused,
    is_system_audio_recording: native.recording,
    system_audio_available: true,
    system_audio_permission: true,
    online: true,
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
      return { is_recording: false, is_paused: false };
    },
    cancel_record: () => {
      native.recording = false;
      native.paused = false;
      return status();
    },
    quick_online_check: () => true,
    set_recording_active: () => null,
    tcc_status: () => 2,
    request_mic_permission: () => true,
    get_active_video_app: () => "Zoom",
    has_system_audio_permission: () => true,
    list_audio_devices: () => [{ name: "Micro intégré", is_default: true }],
    get_mic_audio_level: () => 0.05,
    get_system_audio_level: () => 0.02,
  };
  for (const [cmd, answer] of Object.entries(answers)) desktop.answer(cmd, answer);
}

const path = (o: Opened) => o.page.evaluate(() => location.pathname);
const recordingCalls = (desktop: MockDesktop) => desktop.calls.filter((call) => RECORDING_COMMANDS.includes(call.cmd));

// Goes to `route` inside the page, as the sidebar or the address would, without a new load.
async function goTo(opened: Opened, route: string): Promise<void> {
  await opened.page.evaluate((to) => {
    history.pushState(null, "", to);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, route);
  await expect.poll(() => path(opened)).toBe(route);
}

it.each(ROUTES)(
  "on %s each of the pill's events makes its native command through the frame",
  async (route) => {
    const opened = await openAsAdministrator(pages, route);
    const { page, desktop } = opened;
    followCommands(desktop);
    await page.getByRole("navigation", { name: "Navigation principale" }).waitFor();
    expect(await path(opened)).toBe(route);
    await expect.poll(() => STEPS.every(([event]) => desktop.listening(event) >= 1)).toBe(true);

    for (const [event, command] of STEPS) {
      await goTo(opened, route);
      const before = recordingCalls(desktop).length;
      const ended = desktop.callsOf("set_recording_active").filter((call) => call.args.active === false).length;
      desktop.emit(event, null);
      await expect.poll(() => recordingCalls(desktop).length).toBe(before + 1);
      expect(recordingCalls(desktop).at(-1)?.cmd).toBe(command);
      expect(recordingCalls(desktop).at(-1)?.window).toBe("main");
      // A stop or a cancel is over once the native side heard the recording gone.
      if (command === "stop_record" || command === "cancel_record") {
        await expect.poll(() => desktop.callsOf("set_recording_active").filter((call) => call.args.active === false).length).toBeGreaterThan(ended);
      }
    }
    expect(recordingCalls(desktop).map((call) => call.cmd)).toEqual(STEPS.map(([, command]) => command));
    const [started, restarted] = desktop.callsOf("start_record");
    expect(started?.args).toMatchObject({ mode: "both", token: expect.any(String) as unknown });
    expect(restarted?.args).toMatchObject({ mode: "both" });
    expect(desktop.callsOf("stop_record")[0]?.args.title).toMatch(/^Enregistrement du .+ à \d{2}:\d{2}$/);
  },
  60_000,
);
