import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import ActivityTab from "../../admin/operations/ActivityTab";
import { deviceLabel, isRetryable, retryAllMessage, retryMessage, retryRefusal, rowDuration, type RecentTranscription } from "../../admin/operations/activity";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, showAt, type Shown } from "./support/adminFake";
import { refusal } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MINUTE = 60_000;
const now = Date.parse("2026-12-16T12:00:00Z");
const ago = (minutes: number) => new Date(Date.now() - minutes * MINUTE).toISOString();

describe("the rules", () => {
  it.each<[string, number | null, boolean]>([
    ["error", null, true],
    ["failed", null, true],
    ["pending", null, true],
    ["processing", 9, false],
    ["processing", 11, true],
    ["completed", 60, false],
    ["processing", null, false],
  ])("%s created %s min ago: retryable %s", (status, minutes, retryable) => {
    const row: RecentTranscription = { id: 1, transcript_status: status, created_at: minutes === null ? null : new Date(now - minutes * MINUTE).toISOString() };
    expect(isRetryable(row, now)).toBe(retryable);
  });

  it.each<[Partial<RecentTranscription>, string]>([
    [{ duration_seconds: 125 }, "2min"],
    [{ duration_seconds: 45.4 }, "45s"],
    [{ duration_seconds: 0 }, "0min"],
    [{ duration_seconds: -1 }, "N/A"],
    [{}, "N/A"],
    [{ audio_duration: 60 }, "1min"],
    [{ duration_seconds: 30, audio_duration: 600 }, "30s"],
  ])("duration of %j is %s", (fields, text) => {
    expect(rowDuration({ id: 1, ...fields })).toBe(text);
  });

  it.each([
    ["WEB", "Web"],
    ["ios", "iOS"],
    ["Android", "Android"],
    ["tv", "tv"],
    [null, "—"],
  ])("device %s reads %s", (client, label) => {
    expect(deviceLabel(client)).toBe(label);
  });

  it.each([
    [{ message: "Relancé", provider: "auto" }, "Relancé"],
    [{ provider: "voxtral" }, "Transcription relancée (voxtral)"],
    [{}, "Transcription relancée"],
  ])("retry reply %j says %s", (reply, text) => {
    expect(retryMessage(reply)).toBe(text);
  });

  it("retry-all and refusal texts", async () => {
    expect(retryAllMessage({ retried: 4 })).toBe("4 transcription(s) relancée(s)");
    expect(retryRefusal(await refusal(409, { detail: "Pas d'audio" }), "x")).toBe("Pas d'audio");
    expect(retryRefusal(await refusal(422, { detail: [{ msg: "champ requis" }] }), "x")).toBe("champ requis");
    expect(retryRefusal(await refusal(400, { detail: { msg: "refus" } }), "x")).toBe("refus");
    expect(retryRefusal(new Error("réseau"), "x")).toBe("réseau");
    expect(retryRefusal(null, "Erreur lors du retry")).toBe("Erreur lors du retry");
  });
});

describe("the tab", () => {
  let shown: Shown | null = null;
  beforeEach(() => installMockBridge());
  afterEach(() => {
    shown?.unmount();
    shown = null;
    removeMockBridge();
  });
  const text = () => shown?.host.textContent ?? "";
  const host = () => {
    if (!shown) throw new Error("not shown");
    return shown.host;
  };

  const rows: RecentTranscription[] = [
    { id: "a", title: "Point", user_id: 5, user_name: "Léa", user_email: "lea@x.fr", transcript_status: "processing", created_at: ago(9), duration_seconds: 90, recording_client: "desktop" },
    { id: "b", title: "", transcript_status: "processing", created_at: ago(11), audio_deleted_at: ago(1) },
    { id: "c", title: "Bilan", transcript_status: "completed", summary_status: "completed", created_at: ago(30) },
  ];

  async function open(overrides: Parameters<typeof fakeAdminService>[1] = {}) {
    const fake = fakeAdminService([], { history: () => Promise.resolve({ transcriptions: rows }), ...overrides });
    shown = await showAt(<ActivityTab service={fake.service} />, "/admin");
    return fake;
  }

  it("a row processing for 9 minutes has no Retry; one at 11 minutes has one and counts", async () => {
    await open();
    const retries = [...host().querySelectorAll("tbody tr")].map((row) => row.querySelector("button.admin-button--small") !== null);
    expect(retries).toEqual([false, true, false]);
    expect(text()).toContain("Relancer tout (1)");
    expect(text()).toContain("Sans titre");
    expect(text()).toContain("Supprimé");
    expect(text()).toContain("Desktop");
    expect(text()).toContain("1min");
    expect(text()).toContain("sur 3 total");
  });

  it("a retry sends the chosen provider and shows the reply", async () => {
    const fake = await open({ retryTranscription: () => Promise.resolve({ message: "Relancé", provider: "assemblyai" }) });
    const select = host().querySelector("select");
    if (!select) throw new Error("no select");
    await act(async () => {
      select.value = "assemblyai";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    await click(buttonNamed(host(), "Retry"));
    expect(fake.named("retryTranscription")[0]?.args).toEqual(["b", "assemblyai"]);
    expect(text()).toContain("Relancé (assemblyai)");
    expect(fake.named("history").length).toBeGreaterThanOrEqual(2);
  });

  it.each([
    ["Relancer tout (1)", "retryAll"],
    ["Supprimer les audios (RGPD)", "cleanupAudio"],
  ])("%s asks first: Non sends nothing, Oui sends it", async (label, call) => {
    const fake = await open();
    await click(buttonNamed(host(), label));
    await click(buttonNamed(document, "Non"));
    expect(fake.named(call)).toEqual([]);
    await click(buttonNamed(host(), label));
    await click(buttonNamed(document, "Oui"));
    expect(fake.named(call)).toHaveLength(1);
  });
});
