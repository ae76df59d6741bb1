import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import AudioOpsTab from "../../admin/operations/AudioOpsTab";
import { cockpitNotice, recoveryDone, recoveryTitle, shownItems, traceDuration, traceIsEmpty, traceKeys, whyText, volumeText, type RecoveryItem } from "../../admin/operations/audioOps";
import { incidentContact, incidentDetails, incidentRecording, incidentsPath, toggledType } from "../../admin/operations/incidents";
import { monitoringOf, monitoringStatus, responseTone } from "../../admin/operations/monitoring";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, typeInto, type Shown } from "./support/adminFake";
import { refused } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shown: Shown | null = null;
beforeEach(() => installMockBridge());
afterEach(() => {
  shown?.unmount();
  shown = null;
  removeMockBridge();
});
const host = () => {
  if (!shown) throw new Error("not shown");
  return shown.host;
};
const failing = () => refused(500, { detail: "Internal Server Error" });

describe("the cockpit's rules", () => {
  it.each([
    [0, "none"],
    [1, "partial"],
    [3, "partial"],
    [4, "failed"],
  ] as const)("%i of the four reads failing: %s", (failed, notice) => {
    expect(cockpitNotice(failed, 4)).toBe(notice);
  });

  it.each<[RecoveryItem, string, string]>([
    [{ reason: "finalize_timeout", status_code: 504, error_count: 3, chunks_received: 12, total_size_mb: 4.5 }, "Timeout à la finalisation (audio très long) · 504 · ×3", "12 ch. · 4.5 MB"],
    [{ reason: "quota_exceeded", error_count: 1, chunks_received: 2 }, "quota_exceeded", "2 ch."],
    [{ status_code: null }, "Cause inconnue", "0 ch."],
  ])("why and volume of %j", (item, why, volume) => {
    expect(whyText(item)).toBe(why);
    expect(volumeText(item)).toBe(volume);
  });

  it("hides the benign outcomes unless all are asked", () => {
    const items = [{ outcome: "success" }, { outcome: "no_audio" }, { outcome: "lost" }, { outcome: "recoverable" }];
    expect(shownItems(items, false).map((item) => item.outcome)).toEqual(["lost", "recoverable"]);
    expect(shownItems(items, true)).toHaveLength(4);
  });

  it("titles a recovery with the day and writes its result, with ? for a missing value", () => {
    expect(recoveryTitle(new Date(2026, 2, 4, 10))).toBe("Récupération admin 04/03/2026");
    expect(recoveryDone({ chunks_recovered: 14, total_size_mb: 3.2 })).toBe("✅ Récupération lancée : 14 segments (3.2 MB). Transcription en cours.");
    expect(recoveryDone({})).toBe("✅ Récupération lancée : ? segments (? MB). Transcription en cours.");
  });

  it("reads a trace: empty lists, minutes, at most 30 Redis keys", () => {
    expect(traceIsEmpty({ redis: { keys_found: ["k"] } })).toBe(true);
    expect(traceIsEmpty({ meetings: [{ id: 1 }] })).toBe(false);
    expect([traceDuration(150), traceDuration(null)]).toEqual(["3min", "—"]);
    const keys = Array.from({ length: 31 }, (_, index) => `k${index}`);
    expect(traceKeys(keys)).toHaveLength(31);
    expect(traceKeys(keys).at(-1)).toBe("...");
    expect(traceKeys(keys.slice(0, 30)).at(-1)).toBe("k29");
  });
});

describe("the incidents' and monitoring's rules", () => {
  it.each([
    [7, "", "", { days: "7", limit: "200" }],
    [1, "tab_closed", "critical", { days: "1", limit: "200", event_type: "tab_closed", severity: "critical" }],
  ])("the incidents path for %i days, %s, %s", (days, type, severity, query) => {
    expect(Object.fromEntries(new URL(incidentsPath(days, type, severity), "https://x").searchParams)).toEqual(query);
  });

  it("names the user and the recording, and writes details compactly", () => {
    expect(incidentContact({ id: 1, user_email: "a@b.fr", user_id: "u-123456789" })).toBe("a@b.fr");
    expect(incidentContact({ id: 1, user_id: "u-123456789" })).toBe("u-123456");
    expect(incidentContact({ id: 1 })).toBe("—");
    expect(incidentRecording({ id: 1, recording_session_id: "rs-1" })).toBe("rs-1");
    expect(incidentRecording({ id: 1, recording_uuid: "uu", recording_session_id: "rs-1" })).toBe("uu");
    expect(incidentDetails({ size: 3, why: "<b>" })).toBe('{"size":3,"why":"<b>"}');
    expect([incidentDetails({}), incidentDetails(null)]).toEqual(["—", "—"]);
    expect([toggledType("", "a"), toggledType("a", "a"), toggledType("a", "b")]).toEqual(["a", "", "b"]);
  });

  it.each([
    ["healthy", "Sain"],
    ["warning", "Avertissement"],
    ["error", "Erreur"],
    ["down", "Inconnu"],
  ])("the service status %s reads %s", (status, label) => {
    expect(monitoringStatus(status).label).toBe(label);
  });

  it("colours response times and takes the reply's monitoring only when it is an object", () => {
    expect([responseTone(99), responseTone(100), responseTone(499), responseTone(500)]).toEqual(["green", "amber", "amber", "red"]);
    expect(monitoringOf({ monitoring: { overall_score: 80 } })).toEqual({ overall_score: 80 });
    expect([monitoringOf({ monitoring: "x" }), monitoringOf(null), monitoringOf({})]).toEqual([null, null, null]);
  });
});

describe("the audio operations tab", () => {
  it.each([
    ["overview", { audioOverview: failing, recoveryQueue: failing, autoFinalizedCount: failing }, "Auto-finalisés", true],
    ["all four", { audioOverview: failing, recoveryQueue: failing, autoFinalizedCount: failing, activeRecordings: failing }, null, false],
  ] as const)("with the reads failing but %s", async (_case, overrides, figure, partial) => {
    const fake = fakeAdminService([], {
      activeRecordings: () => Promise.resolve({ active_recordings: [{ state: "recording" }, { state: "paused" }, { state: "stopping" }] }),
      ...overrides,
    });
    shown = await showAt(<AudioOpsTab service={fake.service} />, "/admin");
    await settle();
    const text = host().textContent;
    expect(text.includes("Certaines données sont momentanément indisponibles (cockpit partiel).")).toBe(partial);
    expect(text.includes("Impossible de charger le cockpit Audio Ops.")).toBe(!partial);
    const live = [...host().querySelectorAll(".admin-figure__label")].find((label) => label.textContent === "En live");
    expect(live?.nextElementSibling?.textContent).toBe(partial ? "2" : "—");
    if (figure) expect(text).toContain(figure);
  });

  it("asks before a recovery, sends the day's title, reports and reads again", async () => {
    const item = { recording_session_id: "rs-1", upload_session_id: "up/1", user_id: 5, user_name: "Chloé", outcome: "recoverable", reason: "finalize_timeout", chunks_received: 8 };
    const fake = fakeAdminService([], {
      recoveryQueue: () => Promise.resolve({ items: [item, { outcome: "success", recording_session_id: "rs-2" }], summary: { recoverable: 1, success: 1 } }),
      retryFinalize: () => Promise.resolve({ chunks_recovered: 8, total_size_mb: 2 }),
    });
    shown = await showAt(<AudioOpsTab service={fake.service} />, "/admin");
    expect(host().querySelectorAll("tbody tr").length).toBe(1);
    await click(buttonNamed(host(), "Récupérer"));
    await click(buttonNamed(document.body, "Annuler"));
    expect(fake.named("retryFinalize")).toEqual([]);
    await click(buttonNamed(host(), "Récupérer"));
    await click(buttonNamed(document.body, "Confirmer la récupération"));
    await settle();
    expect(fake.named("retryFinalize")[0]?.args).toEqual(["up/1", 5, expect.stringMatching(/^Récupération admin \d\d\/\d\d\/\d{4}$/)]);
    expect(host().textContent).toContain("✅ Récupération lancée : 8 segments (2 MB). Transcription en cours.");
    expect(fake.named("recoveryQueue")).toHaveLength(2);
  });

  it("opens the trace of a row at once, and an emptied id is refused without a request", async () => {
    const fake = fakeAdminService([], {
      recoveryQueue: () => Promise.resolve({ items: [{ recording_session_id: "rs 1/a", outcome: "lost" }], summary: { lost: 1 } }),
      audioTrace: () => Promise.resolve({ meetings: [{ id: "m-123456789", title: "<i>Point</i>", transcript_status: "completed", audio_duration: 600 }], redis: { keys_found: ["rsid:rs 1/a"] } }),
    });
    shown = await showAt(<AudioOpsTab service={fake.service} />, "/admin");
    await click(buttonNamed(host(), "Parcours"));
    await settle();
    expect(fake.named("audioTrace").map((call) => call.args[0])).toEqual(["rs 1/a"]);
    const dialog = document.querySelector('[role="dialog"]');
    expect(dialog?.textContent).toContain("<i>Point</i>");
    expect(dialog?.textContent).toContain("10min");
    expect(dialog?.textContent).toContain("Clés Redis (1)");
    expect(dialog?.querySelector("i")).toBeNull();
    const field = dialog?.querySelector("input") as HTMLInputElement;
    expect(field.value).toBe("rs 1/a");
    act(() => typeInto(field, "   "));
    await click(buttonNamed(dialog ?? document.body, "Rechercher"));
    expect(dialog?.textContent).toContain("Recording session ID requis");
    expect(fake.named("audioTrace")).toHaveLength(1);
  });
});
