import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  checkSystemAudioPermission,
  deleteQueueJob,
  desktopCancelRecording,
  desktopGetStatus,
  desktopPauseRecording,
  desktopResumeRecording,
  desktopStartRecording,
  desktopStopRecording,
  getMicAudioLevel,
  getQueueStorageSummary,
  getSystemAudioLevel,
  isDesktopShell,
  listOfflineJobs,
  onMicDeviceError,
  onQueueUpdated,
  onSystemAudioDied,
  recordingBridge,
  retryQueueJob,
} from "../../recording/recordingBridge";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
beforeEach(() => {
  bridge = installMockBridge();
  for (const cmd of ["start_record", "stop_record", "cancel_record", "get_status"]) bridge.desktop.answer(cmd, () => ({ is_recording: false }));
  for (const cmd of ["pause_record", "resume_record", "has_system_audio_permission"]) bridge.desktop.answer(cmd, () => true);
  bridge.desktop.answer("get_mic_audio_level", () => 0.25);
  bridge.desktop.answer("get_system_audio_level", () => 0.5);
});
afterEach(() => {
  recordingBridge.stopAudioLevelPolling();
  vi.useRealTimers();
  removeMockBridge();
});

const WEB_MODE = "Corix non disponible - vous êtes en mode web";

describe("recorder commands", () => {
  it.each([
    ["start, no arguments", () => desktopStartRecording(), "start_record", { mode: "both", token: null, title: null }],
    ["start, all given", () => desktopStartRecording({ mode: "mic", token: "t", title: "Point" }), "start_record", { mode: "mic", token: "t", title: "Point" }],
    ["start, title only", () => desktopStartRecording({ title: "Point" }), "start_record", { mode: "both", token: null, title: "Point" }],
    ["stop, no arguments", () => desktopStopRecording(), "stop_record", { token: null, title: null }],
    ["stop, both given", () => desktopStopRecording({ token: "t", title: "Point" }), "stop_record", { token: "t", title: "Point" }],
    ["cancel", () => desktopCancelRecording(), "cancel_record", {}],
    ["pause", () => desktopPauseRecording(), "pause_record", {}],
    ["resume", () => desktopResumeRecording(), "resume_record", {}],
    ["status", () => desktopGetStatus(), "get_status", {}],
    ["microphone level", () => getMicAudioLevel(), "get_mic_audio_level", {}],
    ["system level", () => getSystemAudioLevel(), "get_system_audio_level", {}],
    ["system permission", () => checkSystemAudioPermission(), "has_system_audio_permission", {}],
  ] as const)("%s sends exactly its keys", async (_name, call, cmd, args) => {
    await call();
    expect(bridge.desktop.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });

  it("passes a refusal through unchanged", async () => {
    bridge.desktop.answer("start_record", () => {
      throw new Error("Already recording");
    });
    await expect(desktopStartRecording()).rejects.toThrow("Already recording");
  });

  it.each([
    ["start", () => desktopStartRecording()],
    ["stop", () => desktopStopRecording()],
    ["cancel", () => desktopCancelRecording()],
    ["pause", () => desktopPauseRecording()],
    ["resume", () => desktopResumeRecording()],
    ["status", () => desktopGetStatus()],
    ["microphone level", () => getMicAudioLevel()],
    ["system level", () => getSystemAudioLevel()],
    ["system permission", () => checkSystemAudioPermission()],
  ] as const)("outside the program, %s rejects at once and calls nothing", async (_name, call) => {
    const { desktop } = bridge;
    removeMockBridge();
    expect(isDesktopShell()).toBe(false);
    await expect(call()).rejects.toThrow(WEB_MODE);
    expect(desktop.calls).toEqual([]);
  });
});

describe("recorder events", () => {
  it.each([
    ["mic-device-error", { message: "Micro débranché", recoverable: false, timestamp: "t" }, true],
    ["mic-device-error", { message: 42, recoverable: false }, false],
    ["mic-device-error", { recoverable: true }, false],
    ["mic-device-error", null, false],
    ["system-audio-died", { stagnant_seconds: 12, last_size_bytes: 0 }, true],
    ["system-audio-died", { stagnant_seconds: "12" }, false],
    ["system-audio-died", {}, false],
    ["system-audio-died", null, false],
  ] as const)("%s with %j reaches the consumer: %s", async (event, payload, reaches) => {
    const heard: unknown[] = [];
    const stop = event === "mic-device-error" ? await onMicDeviceError((p) => heard.push(p)) : await onSystemAudioDied((p) => heard.push(p));
    bridge.desktop.emit(event, payload);
    expect(heard).toEqual(reaches ? [payload] : []);
    stop();
    bridge.desktop.emit(event, payload);
    expect(heard.length).toBe(reaches ? 1 : 0);
  });

  it("subscribes through the event service, and to nothing outside the program", async () => {
    const stop = await onQueueUpdated(() => undefined);
    expect(bridge.desktop.callsOf("plugin:event|listen").map((c) => c.args)).toEqual([{ event: "queue-updated" }]);
    stop();
    expect(bridge.desktop.listening("queue-updated")).toBe(0);
    removeMockBridge();
    const nothing = await onMicDeviceError(() => undefined);
    expect(() => nothing()).not.toThrow();
  });
});

describe("the upload queue", () => {
  it.each([
    [true, true],
    [false, false],
    ["true", false],
    [1, false],
    [null, false],
  ] as const)("delete_job answering %j reads as %s", async (reply, result) => {
    bridge.desktop.answer("delete_job", () => reply);
    expect(await deleteQueueJob("j1")).toBe(result);
    expect(bridge.desktop.callsOf("delete_job")[0]?.args).toEqual({ jobId: "j1" });
  });

  it.each([
    ["a list", () => [{ id: "j1" }], [{ id: "j1" }]],
    ["not a list", () => ({ id: "j1" }), []],
    [
      "a failure",
      () => {
        throw new Error("queue locked");
      },
      [],
    ],
  ] as const)("list_jobs answering %s gives %j", async (_name, answer, result) => {
    bridge.desktop.answer("list_jobs", answer);
    expect(await listOfflineJobs()).toEqual(result);
  });

  it("reads an empty retry or a failed summary as null, and gives empty results outside the program", async () => {
    bridge.desktop.answer("retry_single_job", () => null);
    bridge.desktop.answer("get_queue_storage_summary", () => {
      throw new Error("io");
    });
    expect(await retryQueueJob("j1")).toBeNull();
    expect(bridge.desktop.callsOf("retry_single_job")[0]?.args).toEqual({ jobId: "j1" });
    expect(await getQueueStorageSummary()).toBeNull();
    removeMockBridge();
    expect([await listOfflineJobs(), await retryQueueJob("j"), await deleteQueueJob("j"), await getQueueStorageSummary()]).toEqual([[], null, false, null]);
  });
});

describe("the level polling", () => {
  it("with a microphone consumer only, never reads the system level", async () => {
    vi.useFakeTimers();
    const levels: unknown[] = [];
    recordingBridge.startAudioLevelPolling({ onMicLevel: (level) => levels.push(level) });
    await vi.advanceTimersByTimeAsync(260);
    expect(levels.length).toBeGreaterThanOrEqual(4);
    expect(levels.every((level) => level === 0.25)).toBe(true);
    expect(bridge.desktop.callsOf("get_system_audio_level")).toEqual([]);
    recordingBridge.stopAudioLevelPolling();
    recordingBridge.stopAudioLevelPolling();
    expect(recordingBridge.audioLevelInterval).toBeNull();
  });

  it("reads the microphone, then the system, a non-finite level as null", async () => {
    vi.useFakeTimers();
    bridge.desktop.answer("get_system_audio_level", () => null);
    const heard: string[] = [];
    recordingBridge.startAudioLevelPolling({ onMicLevel: (l) => heard.push(`mic ${String(l)}`), onSystemLevel: (l) => heard.push(`sys ${String(l)}`) });
    await vi.advanceTimersByTimeAsync(60);
    expect(heard.slice(0, 2)).toEqual(["mic 0.25", "sys null"]);
  });

  it("keeps one read in flight while the program answers slowly, and drops a read of an earlier polling", async () => {
    vi.useFakeTimers();
    let inFlight = 0;
    let most = 0;
    bridge.desktop.answer("get_mic_audio_level", async () => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 300));
      inFlight -= 1;
      return 0.9;
    });
    const first: unknown[] = [];
    recordingBridge.startAudioLevelPolling({ onMicLevel: (l) => first.push(l) });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(most).toBe(1);
    expect(bridge.desktop.callsOf("get_mic_audio_level").length).toBeLessThanOrEqual(4);
    // A new polling while a read of the first one is under way: the old read is not handed on.
    const before = first.length;
    const second: unknown[] = [];
    recordingBridge.startAudioLevelPolling({ onMicLevel: (l) => second.push(l) });
    await vi.advanceTimersByTimeAsync(400);
    expect(first.length).toBe(before);
  });

  it("hands over the session token the page holds", () => {
    expect(recordingBridge.getAuthToken()).toBeNull();
  });
});
