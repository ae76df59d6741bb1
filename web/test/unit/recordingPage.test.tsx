import { act } from "react";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useDataStore } from "../../data";
import { useFloatingPillBridge } from "../../frame/frameHooks";
import { pageLogger } from "../../shell/pageLogger";
import { checkOnlineNow } from "../../shell/onlineStatus";
import { resetSessionForTests, setSessionToken } from "../../shell/session";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { PENDING_AUTO_START_KEY } from "../../recording/pendingAutoStart";
import { listPendingRecordings, PENDING_RECORDINGS_KEY } from "../../recording/pendingRecordings";
import ImmersiveRecordingPage from "../../recording/RecordingPage";
import { saveRecording, startRecording, type RecordingPageHost } from "../../recording/recordingFlows";
import { createRecordingPageModel, type RecordingPageModel } from "../../recording/recordingPageModel";
import { RANDOM_TITLE_FORMS } from "../../recording/recordingRules";
import { useRecordingUiStore } from "../../recording/recordingUiStore";
import { RECORDING_SAVED } from "../../recording/windowEvents";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

let bridge: InstalledBridge;
let native: { is_recording: boolean; is_paused: boolean; recording_started_at_ms?: number };

const store = () => useRecordingUiStore.getState();
const calls = (cmd: string) => bridge.desktop.callsOf(cmd);
const flush = async (ms = 0) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
const randomForms = (date = new Date()) => RANDOM_TITLE_FORMS.map((form) => form(date));

beforeEach(async () => {
  vi.useFakeTimers({ now: new Date(2026, 11, 16, 10, 30) });
  vi.stubGlobal("requestAnimationFrame", () => 0);
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  vi.spyOn(pageLogger, "warn").mockImplementation(() => undefined);
  localStorage.clear();
  sessionStorage.clear();
  bridge = installMockBridge();
  native = { is_recording: false, is_paused: false };
  const answers: Record<string, () => unknown> = {
    get_status: () => native,
    start_record: () => {
      native = { is_recording: true, is_paused: false };
      return native;
    },
    stop_record: () => ({ is_recording: false, is_paused: false }),
    cancel_record: () => ({ is_recording: false, is_paused: false }),
    pause_record: () => true,
    resume_record: () => true,
    set_recording_active: () => null,
    tcc_status: () => 2,
    request_mic_permission: () => true,
    get_active_video_app: () => null,
    has_system_audio_permission: () => true,
    list_audio_devices: () => [],
    get_mic_audio_level: () => 0.1,
    get_system_audio_level: () => 0,
    quick_online_check: () => true,
  };
  for (const [cmd, answer] of Object.entries(answers)) bridge.desktop.answer(cmd, answer);
  resetSessionForTests();
  await setSessionToken("t-marie");
  await checkOnlineNow();
  store().reset();
  store().setPendingPillAction(null);
  store().setStopError(null);
  store().setBrokenRecording(null);
  useDataStore.setState({ meetings: [] });
  for (const toast of currentToasts()) dismissToast(toast.id);
});
afterEach(() => {
  removeMockBridge();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function testHost(title = ""): RecordingPageHost & { paths: string[]; errors: (string | null)[] } {
  let current = title;
  const paths: string[] = [];
  const errors: (string | null)[] = [];
  return {
    paths,
    errors,
    title: () => current,
    setTitle: (next) => {
      current = next;
    },
    setError: (message) => errors.push(message),
    forgetReminders: () => undefined,
    closeDialogs: () => undefined,
    setSaving: () => undefined,
    setProgress: () => undefined,
    showDiscarded: () => undefined,
    navigate: (path) => paths.push(path),
    setUploading: () => undefined,
  };
}

describe("the still-there reminder", () => {
  let model: RecordingPageModel;
  let paths: string[];
  beforeEach(() => {
    model = createRecordingPageModel();
    paths = [];
    model.bind({
      navigate: (path) => paths.push(path),
      route: undefined,
      setTitle: () => undefined,
      setError: () => undefined,
      setSaving: () => undefined,
      setProgress: () => undefined,
      setDiscardOpen: () => undefined,
      setDiscarded: () => undefined,
    });
    native = { is_recording: true, is_paused: false };
    model.stillThere.start();
  });
  afterEach(() => model.stillThere.stop());

  const recordingFor = (seconds: number, state: "recording" | "paused" = "recording") => {
    store().setState(state);
    store().setDuration(seconds);
  };
  const notified = () => calls("plugin:notification|notify").map((call) => (call.args.options as { title: string }).title);

  it("at 9,000 s round 1 fires once, through the notification plug-in's notify with its own title", async () => {
    recordingFor(8_999);
    await flush(30_000);
    expect(model.stillThere.view()).toBeNull();
    recordingFor(9_000);
    await flush(30_000);
    expect(model.stillThere.view()).toEqual({ round: 1, firedAt: 9_000, remaining: 60 });
    expect(notified()).toEqual(["Enregistrement en cours depuis 2h30min — Êtes-vous encore là ?"]);
    expect(calls("notify_transcription_complete")).toEqual([]);
    model.stillThere.keepOn();
    recordingFor(9_500);
    await flush(120_000);
    expect(notified()).toHaveLength(1);
    expect(calls("stop_record")).toEqual([]);
    // Round 2 at 10,800 s, once too.
    recordingFor(10_830);
    await flush(30_000);
    expect(model.stillThere.view()?.round).toBe(2);
    expect(notified()).toEqual(["Enregistrement en cours depuis 2h30min — Êtes-vous encore là ?", "Enregistrement en cours depuis 3h0min — Êtes-vous encore là ?"]);
  });

  it("a paused recording gets no reminder", async () => {
    recordingFor(12_000, "paused");
    await flush(300_000);
    expect(model.stillThere.view()).toBeNull();
    expect(notified()).toEqual([]);
  });

  it("the countdown reaching 0 saves, and the rounds start again after the save", async () => {
    recordingFor(9_000);
    await flush(30_000);
    await flush(59_000);
    expect(model.stillThere.view()?.remaining).toBe(1);
    expect(calls("stop_record")).toEqual([]);
    await flush(1_000);
    expect(model.stillThere.view()).toBeNull();
    expect(calls("stop_record")).toHaveLength(1);
    const args = calls("stop_record")[0]?.args as { token: string; title: string };
    expect(args.token).toBe("t-marie");
    expect(randomForms()).toContain(args.title);
    expect(paths).toEqual(["/meetings"]);
    expect(store().state).toBe("idle");
    // The next recording is reminded again.
    recordingFor(9_000);
    await flush(30_000);
    expect(model.stillThere.view()?.round).toBe(1);
    expect(notified()).toHaveLength(2);
  });
});

describe("a save's end", () => {
  type Case = [string, () => unknown, { offline?: boolean; pending: number; toast: boolean; stopError: string | null; broken: boolean; saved: boolean }];
  const cases: Case[] = [
    ["a stop made online", () => ({ is_recording: false }), { pending: 0, toast: false, stopError: null, broken: false, saved: true }],
    ["a stop made offline", () => ({ is_recording: false }), { offline: true, pending: 1, toast: true, stopError: null, broken: false, saved: true }],
    [
      "a rejected stop",
      () => {
        throw new Error("Le fichier n'a pas pu être fermé");
      },
      { offline: true, pending: 0, toast: false, stopError: "Une erreur est survenue. Veuillez réessayer.", broken: false, saved: true },
    ],
    [
      "a stop_error of another kind",
      () => ({ is_recording: false, stop_error: { kind: "other", message: "Disque plein" } }),
      { offline: true, pending: 0, toast: false, stopError: "Disque plein", broken: false, saved: true },
    ],
    [
      "a broken recording",
      () => ({ is_recording: false, stop_error: { kind: "broken_wav", message: "Fichier illisible", broken_path: "/r/a.wav" } }),
      { offline: true, pending: 0, toast: false, stopError: null, broken: true, saved: false },
    ],
  ];

  it.each(cases)("%s", async (_, stop, expected) => {
    bridge.desktop.answer("quick_online_check", () => !expected.offline);
    await checkOnlineNow();
    bridge.desktop.answer("stop_record", stop);
    let saved = 0;
    const count = () => (saved += 1);
    window.addEventListener(RECORDING_SAVED, count);
    store().setState("paused");
    store().setDuration(42);
    const host = testHost("Revue produit");
    await act(() => saveRecording(host));
    window.removeEventListener(RECORDING_SAVED, count);

    expect(calls("stop_record").map((call) => call.args)).toEqual([{ token: "t-marie", title: "Revue produit" }]);
    expect(host.paths).toEqual(["/meetings"]);
    expect(useDataStore.getState().meetings.map((meeting) => meeting.title)).toEqual(["Revue produit"]);
    const pending = listPendingRecordings();
    expect(pending).toHaveLength(expected.pending);
    if (expected.pending) expect(pending[0]).toMatchObject({ title: "Revue produit", duration_secs: 42 });
    const toasts = currentToasts().filter((toast) => toast.title === "Enregistrement sauvegardé");
    expect(toasts.map((toast) => [toast.kind, toast.description, toast.durationMs])).toEqual(expected.toast ? [["info", "Il sera traité dès le retour de la connexion.", 5_000]] : []);
    expect(store().stopError).toBe(expected.stopError);
    expect(store().brokenRecording).toEqual(expected.broken ? { message: "Fichier illisible", path: "/r/a.wav" } : null);
    expect(saved).toBe(expected.saved ? 1 : 0);
    expect(store().state).toBe("idle");
    expect(calls("set_recording_active").at(-1)?.args).toEqual({ active: false, paused: false });
    localStorage.removeItem(PENDING_RECORDINGS_KEY);
  });

  it("a blank title saves nothing", async () => {
    await act(() => saveRecording(testHost("   ")));
    expect(calls("stop_record")).toEqual([]);
  });
});

describe("a start", () => {
  it.each([
    ["a meeting application", () => "Microsoft Teams", (title: string) => expect(title).toBe("Réunion Microsoft Teams — 16 décembre 2026")],
    ["no meeting application", () => null, (title: string) => expect(randomForms()).toContain(title)],
    [
      "a failed look-up",
      () => {
        throw new Error("ps failed");
      },
      (title: string) => expect(randomForms()).toContain(title),
    ],
  ])("with %s and a blank title", async (_, app, check) => {
    bridge.desktop.answer("get_active_video_app", app);
    const host = testHost();
    await startRecording(host);
    const args = calls("start_record")[0]?.args as { mode: string; token: string; title: string };
    expect(args.mode).toBe("both");
    expect(args.token).toBe("t-marie");
    check(args.title);
    expect(host.title()).toBe(args.title);
    expect(store().state).toBe("recording");
  });

  it("asks for the microphone only when the permission is not determined", async () => {
    bridge.desktop.answer("tcc_status", () => 0);
    await startRecording(testHost("Un"));
    bridge.desktop.answer("tcc_status", () => 2);
    await startRecording(testHost("Deux"));
    expect(calls("request_mic_permission")).toHaveLength(1);
  });

  it("a recording already running is adopted with its native start time", async () => {
    bridge.desktop.answer("start_record", () => {
      throw new Error("Already Recording");
    });
    native = { is_recording: true, is_paused: true, recording_started_at_ms: 1_700_000_000_000 };
    const host = testHost("Point");
    await startRecording(host);
    expect(store().state).toBe("paused");
    expect(store().desktopStartTime).toBe(1_700_000_000_000);
    expect(host.errors).toEqual([null]);
  });

  it("another refusal shows the mapped text and stays idle", async () => {
    bridge.desktop.answer("start_record", () => {
      throw new Error("No input device");
    });
    const host = testHost("Point");
    await startRecording(host);
    expect(host.errors).toEqual([null, "Erreur audio : No input device"]);
    expect(store().state).toBe("idle");
  });
});

describe("the page", () => {
  let host: HTMLDivElement;
  let root: Root;
  let router: ReturnType<typeof createMemoryRouter>;

  beforeEach(() => {
    ({ host, root } = mountTestRoot());
  });
  afterEach(() => {
    unmountTestRoot({ host, root });
  });

  async function mount(path: string): Promise<void> {
    router = createMemoryRouter(
      [
        { path: "/", element: <ImmersiveRecordingPage /> },
        { path: "/meetings", element: <p>Réunions</p> },
      ],
      { initialEntries: [path] },
    );
    act(() => root.render(<RouterProvider router={router} />));
    await flush();
  }
  const go = async (path: string) => {
    await act(() => router.navigate(path));
    await flush();
  };

  it("the pill's stop, asked while on another route, saves on arrival without a dialog", async () => {
    native = { is_recording: true, is_paused: false };
    store().setState("recording");
    store().setDuration(30);
    await mount("/meetings");
    store().setPendingPillAction("stop");
    await flush(1_000);
    expect(calls("stop_record")).toEqual([]);
    await go("/");
    await flush(100);
    expect(store().pendingPillAction).toBeNull();
    expect(calls("stop_record").map((call) => call.args)).toEqual([{ token: "t-marie", title: "Enregistrement du 16 décembre 2026 à 10:30" }]);
    expect(router.state.location.pathname).toBe("/meetings");
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });

  // The page inside a frame that hands it the pill's, the tray's and the
  // shortcuts' requests, as the root layout does.
  async function mountInFrame(path: string): Promise<void> {
    function Frame() {
      useFloatingPillBridge();
      return <Outlet />;
    }
    router = createMemoryRouter(
      [
        {
          path: "/",
          element: <Frame />,
          children: [
            { index: true, element: <ImmersiveRecordingPage /> },
            { path: "meetings", element: <p>Réunions</p> },
          ],
        },
      ],
      { initialEntries: [path] },
    );
    act(() => root.render(<RouterProvider router={router} />));
    await flush();
  }

  it("tray and shortcut events act from another route: the recording page comes up and carries them out", async () => {
    await mountInFrame("/meetings");
    bridge.desktop.emit("tray-start-recording", null);
    await flush(100);
    expect(router.state.location.pathname).toBe("/");
    expect(calls("start_record")).toHaveLength(1);
    expect(store().state).toBe("recording");

    await go("/meetings");
    bridge.desktop.emit("global-shortcut-toggle-pause", null);
    await flush(100);
    expect(calls("pause_record")).toHaveLength(1);
    expect(store().state).toBe("paused");

    // The record shortcut while recording finishes: the save dialog opens.
    await go("/meetings");
    bridge.desktop.emit("global-shortcut-toggle-recording", null);
    await flush(200);
    expect(router.state.location.pathname).toBe("/");
    expect(store().showSaveDialog).toBe(true);
    expect(calls("stop_record")).toEqual([]);
    expect(calls("set_recording_active").at(-1)?.args).toEqual({ active: false, paused: true });
  });

  it("a pause pressed while the start before it still waits for the recorder pauses the recording it starts", async () => {
    bridge.desktop.answer("start_record", async () => {
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      native = { is_recording: true, is_paused: false };
      return native;
    });
    await mountInFrame("/meetings");
    bridge.desktop.emit("global-shortcut-toggle-recording", null);
    await flush(100);
    bridge.desktop.emit("global-shortcut-toggle-pause", null);
    await flush(100);
    expect(calls("pause_record")).toEqual([]);
    await flush(2_000);
    expect(calls("start_record")).toHaveLength(1);
    expect(calls("pause_record")).toHaveLength(1);
    expect(store().state).toBe("paused");
  });

  it("a finish with the main window hidden saves at once under the recording's title, without the dialog", async () => {
    await mountInFrame("/");
    bridge.desktop.emit("global-shortcut-toggle-recording", null);
    await flush(100);
    expect(calls("start_record").map((call) => call.args.title)).toHaveLength(1);
    const title = String(calls("start_record")[0]?.args.title);
    bridge.desktop.emit("main-window-hidden", null);
    bridge.desktop.emit("tray-stop-recording", null);
    await flush(200);
    expect(calls("stop_record").map((call) => call.args)).toEqual([{ token: "t-marie", title }]);
    expect(calls("pause_record")).toEqual([]);
    expect(store().showSaveDialog).toBe(false);
    expect(host.querySelector('[role="dialog"]')).toBeNull();

    // Shown again, the same request asks for the title.
    native = { is_recording: true, is_paused: false };
    bridge.desktop.emit("main-window-shown", null);
    bridge.desktop.emit("tray-stop-recording", null);
    await flush(200);
    expect(calls("stop_record")).toHaveLength(1);
    expect(store().showSaveDialog).toBe(true);
  });

  it("a finish with the main window hidden, asked from another route, saves under the pill's dated title", async () => {
    native = { is_recording: true, is_paused: true };
    store().setState("paused");
    await mountInFrame("/meetings");
    bridge.desktop.emit("main-window-hidden", null);
    bridge.desktop.emit("global-shortcut-toggle-recording", null);
    await flush(200);
    expect(calls("stop_record").map((call) => call.args)).toEqual([{ token: "t-marie", title: "Enregistrement du 16 décembre 2026 à 10:30" }]);
    expect(calls("start_record")).toEqual([]);
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });

  it.each([
    ["started 40 min ago with no end", 40, 0],
    ["started 5 min ago with no end", 5, 1],
  ])("a pending auto-start %s", async (_, minutesAgo, starts) => {
    const start = new Date(Date.now() - minutesAgo * 60_000).toISOString();
    localStorage.setItem(PENDING_AUTO_START_KEY, JSON.stringify({ eventId: "e1", title: "Comité de pilotage", start, createdAt: Date.now() }));
    await mount("/");
    expect(localStorage.getItem(PENDING_AUTO_START_KEY)).toBeNull();
    await flush(299);
    expect(calls("start_record")).toEqual([]);
    await flush(1);
    await flush(100);
    expect(calls("start_record").map((call) => call.args.title)).toEqual(starts ? ["Comité de pilotage"] : []);
  });
});
