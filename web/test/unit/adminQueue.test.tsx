import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { adminService, type AdminService } from "../../admin/common/adminService";
import { backendDateText, countSessions, elapsedText, parseBackendDate, sessionTone, uploadEntries, uploadOutlook, uploadState, type ActiveRecording } from "../../admin/operations/liveSessions";
import QueueTab from "../../admin/operations/QueueTab";
import RecordingsTab from "../../admin/operations/RecordingsTab";
import { useQueueData } from "../../admin/operations/useQueueData";
import { backendApi } from "../../shell/backend";
import { useNotification } from "../../shell/NotificationProvider";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const HOUR = 3_600_000;

describe("the rules", () => {
  it.each([
    ["2026-03-01T10:00:00", Date.UTC(2026, 2, 1, 10)],
    ["2026-03-01T10:00:00.500", Date.UTC(2026, 2, 1, 10, 0, 0, 500)],
    ["2026-03-01T10:00:00Z", Date.UTC(2026, 2, 1, 10)],
    ["2026-03-01T10:00:00+02:00", Date.UTC(2026, 2, 1, 8)],
    ["soon", null],
    ["", null],
    [undefined, null],
  ])("%s is read as %s", (text, time) => {
    expect(parseBackendDate(text)).toBe(time);
  });

  it.each([
    [undefined, "N/A"],
    ["", "N/A"],
    ["later", "Date invalide"],
    ["2026-03-01T10:00:00", "2026-03-01T10:00:00.000Z"],
  ])("the date %s shows as %s", (text, shown) => {
    expect(backendDateText(text, (time) => new Date(time).toISOString())).toBe(shown);
  });

  it.each([
    [0, "0s"],
    [999, "0s"],
    [59_000, "59s"],
    [61_000, "1min 1s"],
    [2 * HOUR, "2h 0min"],
    [3.5 * HOUR + 59_000, "3h 30min"],
  ])("%s ms elapsed reads %s", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });

  it.each([
    [2 * HOUR - 1, "live"],
    [2 * HOUR, "long"],
    [3.5 * HOUR - 1, "long"],
    [3.5 * HOUR, "veryLong"],
  ])("a session of %s ms has the tone %s", (ms, tone) => {
    expect(sessionTone(ms)).toBe(tone);
  });

  it.each([
    [{ chunks_received: 2, seconds_since_last_chunk: 4000 }, "Conservé 7j", false],
    [{ chunks_received: 2, seconds_since_last_chunk: 10 }, "Conservé 7j", false],
    [{ chunks_received: 3, seconds_since_last_chunk: null }, "Auto-finalize", false],
    [{ chunks_received: 3, seconds_since_last_chunk: 57 * 60 }, "Auto-finalize ~3 min", true],
    [{ chunks_received: 3, seconds_since_last_chunk: 55 * 60 }, "Auto-finalize ~5 min", true],
    [{ chunks_received: 3, seconds_since_last_chunk: 54 * 60 + 59 }, "Auto-finalize ~6 min", false],
    [{ chunks_received: 9, seconds_since_last_chunk: 60 * 60 }, "Auto-finalize imminent", true],
    [{ chunks_received: 9, seconds_since_last_chunk: 90 * 60 }, "Auto-finalize imminent", true],
  ])("an upload %j: %s", (upload, text, warn) => {
    expect(uploadOutlook(upload)).toEqual({ text, warn });
  });

  it.each<[ActiveRecording, string, string | undefined]>([
    [{ is_stale: true, stale_reason: "no_chunk_for_30min", state: "interrupted" }, "Zombie", "Segments stoppés depuis > 30 min"],
    [{ is_stale: true, stale_reason: "over_max_duration" }, "Zombie", "Durée max dépassée (> 4h30)"],
    [{ is_stale: true, stale_reason: "other" }, "Zombie", "Session morte"],
    [{ state: "interrupted", upload_method: "chunked", chunked_upload: { chunks_received: 2 } }, "Interrompu", "Client hors ligne — en attente de récupération"],
    [
      {
        upload_method: "chunked",
        chunked_upload: [
          { chunks_received: 4, total_size_mb: 1 },
          { chunks_received: 9, total_size_mb: 2 },
          { chunks_received: 9, total_size_mb: 3 },
        ],
      },
      "Chunked",
      "9 seg. · 3 MB",
    ],
    [{ upload_method: "chunked", chunked_upload: null }, "Standard", undefined],
    [{}, "Standard", undefined],
  ])("an upload state %j", (session, label, detail) => {
    const state = uploadState(session);
    expect([state.label, state.detail]).toEqual([label, detail]);
  });

  it("the upload entries go most chunks first, then the larger", () => {
    expect(
      uploadEntries({ chunked_upload: [{ chunks_received: 1 }, { chunks_received: 5, total_size_bytes: 10 }, { chunks_received: 5, total_size_bytes: 20 }] }).map(
        (entry) => entry.total_size_bytes ?? 0,
      ),
    ).toEqual([20, 10, 0]);
  });

  it("counts the sessions by kind", () => {
    const now = Date.UTC(2026, 2, 1, 12);
    const at = (ms: number) => new Date(now - ms).toISOString().replace("Z", "");
    const sessions: ActiveRecording[] = [
      { device_type: "web", start_time: at(60_000) },
      { device_type: "desktop", start_time: at(2 * HOUR), upload_method: "chunked" },
      { device_type: "ios", start_time: at(3.5 * HOUR), upload_method: "chunked", is_stale: true },
      { device_type: "android", state: "interrupted" },
      { device_type: "tv" },
    ];
    expect(countSessions(sessions, now)).toEqual({ total: 5, web: 1, desktop: 1, mobile: 2, chunked: 1, interrupted: 1, zombies: 1, long: 2 });
  });

  it.each<[string, (service: AdminService) => Promise<unknown>, string, string]>([
    ["the forced stop", (service) => service.forceStop("a/b c"), "delete", "/admin/recordings/a%2Fb%20c/force-stop"],
    ["a session's deletion", (service) => service.deleteSession("s?1#"), "delete", "/admin/recordings/session/s%3F1%23"],
    ["an upload's purge", (service) => service.purgeUpload("u/1", "up 2"), "delete", "/admin/uploads/chunked/session/u%2F1/up%202"],
    ["the stale list", (service) => service.staleSessions(15), "get", "/admin/recordings/stale?min_idle_seconds=900"],
    ["the queue clearing", (service) => service.clearQueue(), "post", "/admin/queue/clear?confirm=true"],
  ])("%s goes to its path, ids encoded", async (_name, act_, method, path) => {
    const spy = vi.spyOn(backendApi, method as "get").mockResolvedValue({});
    try {
      await act_(adminService);
      expect(spy.mock.calls[0]?.[0]).toBe(path);
    } finally {
      spy.mockRestore();
    }
  });
});

function Harness({ service, view }: { service: AdminService; view: "queue" | "recordings" }) {
  const notify = useNotification();
  const queue = useQueueData(service, notify);
  return view === "queue" ? <QueueTab queue={queue} /> : <RecordingsTab queue={queue} service={service} />;
}

describe("the views", () => {
  let shown: Shown | undefined;
  beforeEach(() => {
    for (const toast of currentToasts()) dismissToast(toast.id);
    installMockBridge();
  });
  afterEach(() => {
    shown?.unmount();
    shown = undefined;
    vi.useRealTimers();
    removeMockBridge();
  });
  const toastTexts = () => currentToasts().map((toast) => `${toast.title}: ${toast.description ?? ""}`);
  const ask = () => document.querySelector('[role="alertdialog"]') ?? null;

  it("answering no to the clearing leaves the queue; yes clears it and reads it again", async () => {
    const fake = fakeAdminService([], { queueStatus: () => Promise.resolve({ queue_status: { size: 2, queue_files: [{ meeting_id: "1234567890", user_id: "abcdefghij", file_name: "a.wav" }] } }) });
    shown = await showAt(<Harness service={fake.service} view="queue" />, "/admin");
    expect(shown.host.textContent).toContain("12345678...");
    await click(buttonNamed(shown.host, "Vider la queue"));
    expect(ask()?.textContent).toContain("Êtes-vous sûr de vouloir vider la file d'attente ?");
    await click(buttonNamed(ask() as Element, "Non"));
    expect(fake.named("clearQueue")).toEqual([]);
    expect(ask()).toBeNull();
    const reads = fake.named("queueStatus").length;
    await click(buttonNamed(shown.host, "Vider la queue"));
    await click(buttonNamed(ask() as Element, "Oui"));
    expect(fake.named("clearQueue")).toHaveLength(1);
    expect(fake.named("queueStatus").length).toBe(reads + 1);
    expect(toastTexts()).toContain("Succès: File d'attente vidée");
  });

  it("a session of 3 h 30 is red and counted as long; 2 h is amber; a zone-less start is UTC", async () => {
    const now = Date.now();
    const at = (ms: number) => new Date(now - ms).toISOString().replace("Z", "");
    const fake = fakeAdminService([], {
      activeRecordings: () =>
        Promise.resolve({
          active_recordings: [
            { user_id: 1, user_name: "Anna", start_time: at(3.5 * HOUR + 1_000), device_type: "web" },
            { user_id: 2, user_name: "Ben", start_time: at(2 * HOUR + 1_000), device_type: "desktop" },
            { user_id: 3, user_name: "Cleo", start_time: at(60_000), device_type: "mobile" },
          ],
        }),
    });
    shown = await showAt(<Harness service={fake.service} view="recordings" />, "/admin");
    const tones = [...shown.host.querySelectorAll("tr[data-tone]")].map((row) => [
      row.querySelector("a")?.textContent,
      row.getAttribute("data-tone"),
      row.className.includes("red") ? "red" : row.className.includes("amber") ? "amber" : "plain",
    ]);
    expect(tones).toEqual([
      ["Anna", "veryLong", "red"],
      ["Ben", "long", "amber"],
      ["Cleo", "live", "plain"],
    ]);
    const long = shown.host.querySelector('[data-counter="Longue durée"]');
    expect(long?.textContent).toBe("Longue durée2");
    expect(long?.className).toContain("danger");
  });

  it("answering no to the forced stop sends nothing; a failed stop keeps the question open; yes stops", async () => {
    let refuse = true;
    const fake = fakeAdminService([], {
      activeRecordings: () => Promise.resolve({ active_recordings: [{ user_id: "u/7", user_name: "Anna", start_time: new Date().toISOString() }] }),
      forceStop: () => (refuse ? Promise.reject(new Error("down")) : Promise.resolve({})),
    });
    shown = await showAt(<Harness service={fake.service} view="recordings" />, "/admin");
    await click(buttonNamed(shown.host, "Stop"));
    await click(buttonNamed(ask() as Element, "Non"));
    expect(fake.named("forceStop")).toEqual([]);
    await click(buttonNamed(shown.host, "Stop"));
    await click(buttonNamed(ask() as Element, "Confirmer"));
    expect(fake.named("forceStop").map((call) => call.args[0])).toEqual(["u/7"]);
    expect(ask()?.textContent).toContain("L'arrêt forcé a échoué.");
    refuse = false;
    const reads = fake.named("activeRecordings").length;
    await click(buttonNamed(ask() as Element, "Confirmer"));
    expect(ask()).toBeNull();
    expect(fake.named("activeRecordings").length).toBe(reads + 1);
  });

  it("live refreshes the sessions every 5 s and the uploads every 8 s; off stops both, and a return to the page still reads the sessions once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const fake = fakeAdminService([]);
    shown = await showAt(<Harness service={fake.service} view="recordings" />, "/admin");
    const counts = () => [fake.named("activeRecordings").length, fake.named("inFlightUploads").length];
    expect(counts()).toEqual([1, 1]);
    await act(async () => {
      vi.advanceTimersByTime(16_000);
      await Promise.resolve();
    });
    expect(counts()).toEqual([4, 3]);
    await click(buttonNamed(shown.host, "Live ON"));
    expect(shown.host.textContent).toContain("refresh auto désactivé");
    await act(async () => {
      vi.advanceTimersByTime(60_000);
      await Promise.resolve();
    });
    expect(counts()).toEqual([4, 3]);
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
      await Promise.resolve();
    });
    await settle();
    expect(counts()).toEqual([5, 3]);
  });

  it("the stale list is read again for each choice of idle time", async () => {
    const fake = fakeAdminService([]);
    shown = await showAt(<Harness service={fake.service} view="recordings" />, "/admin");
    const select = shown.host.querySelector("select");
    if (!select) throw new Error("no select");
    await act(async () => {
      select.value = "60";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    await settle();
    expect(fake.named("staleSessions").map((call) => call.args[0])).toEqual([15, 60]);
  });
});
