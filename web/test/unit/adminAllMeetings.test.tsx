import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import AllMeetingsTab from "../../admin/operations/AllMeetingsTab";
import { INITIAL_FILTERS, meetingDuration, meetingsCsv, meetingsPath, type AdminMeetingRow, type MeetingFilters } from "../../admin/operations/allMeetings";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, waitUntil, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const queryOf = (path: string) => Object.fromEntries(new URL(path, "https://x").searchParams);

describe("the rules", () => {
  it.each<[Partial<MeetingFilters>, number, Record<string, string>]>([
    [{}, 0, { limit: "50", offset: "0", days: "30", sort: "created_at_desc" }],
    [{ days: null }, 2, { limit: "50", offset: "100", sort: "created_at_desc" }],
    [
      { search: "  point  ", transcript: "error", summary: "none", sort: "duration_asc", days: 7 },
      0,
      { limit: "50", offset: "0", search: "point", transcript_status: "error", summary_status: "none", days: "7", sort: "duration_asc" },
    ],
    [{ search: "   " }, 0, { limit: "50", offset: "0", days: "30", sort: "created_at_desc" }],
  ])("filters %j on page %i ask %j", (change, page, query) => {
    const path = meetingsPath({ ...INITIAL_FILTERS, ...change }, page);
    expect(path.startsWith("/admin/meetings?")).toBe(true);
    expect(queryOf(path)).toEqual(query);
  });

  it.each([
    [125, "2min"],
    [59, "59s"],
    [0, "—"],
    [null, "—"],
  ])("duration %s reads %s", (seconds, text) => {
    expect(meetingDuration(seconds)).toBe(text);
  });

  it("the CSV quotes only values that need it, and guards formulas", () => {
    const text = meetingsCsv([{ id: 7, title: "Point, équipe", user_email: "=cmd@x.fr", user_name: 'Léa "LB"', transcript_status: "completed", audio_duration: -3, created_at: "2026-12-01" }]);
    expect(text).toBe(
      '\uFEFFid,title,user_email,user_name,transcript_status,summary_status,duration_seconds,recording_client,created_at,audio_deleted_at\n7,"Point, équipe",\'=cmd@x.fr,"Léa ""LB""",completed,,-3,,2026-12-01,',
    );
  });
});

describe("the tab", () => {
  let bridge: InstalledBridge;
  let shown: Shown | null = null;
  beforeEach(() => {
    bridge = installMockBridge();
    bridge.desktop.answer("plugin:fs|write_file", () => null);
  });
  afterEach(() => {
    shown?.unmount();
    shown = null;
    removeMockBridge();
  });
  const host = () => {
    if (!shown) throw new Error("not shown");
    return shown.host;
  };
  const rows: AdminMeetingRow[] = [
    { id: "m-1", title: "Point", user_id: 4, user_name: "Léa", transcript_status: "completed", audio_duration: 600 },
    { id: "m-2-abcdefgh", title: "", transcript_status: "error", audio_deleted_at: "2026-12-01T10:00:00Z" },
    { id: "m-3", title: "Ancienne", transcript_status: "deleted" },
  ];
  async function open(overrides: Parameters<typeof fakeAdminService>[1] = {}) {
    const fake = fakeAdminService([], { meetings: () => Promise.resolve({ meetings: rows, total: 120 }), ...overrides });
    shown = await showAt(<AllMeetingsTab service={fake.service} />, "/admin");
    await settle();
    return fake;
  }
  const choose = async (select: HTMLSelectElement, value: string) => {
    await act(async () => {
      select.value = value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    await settle();
  };
  const selectAfter = (label: string): HTMLSelectElement => {
    const found = [...host().querySelectorAll("label")].find((candidate) => candidate.textContent.startsWith(label))?.querySelector("select");
    if (!found) throw new Error(`no select ${label}`);
    return found;
  };

  it("Tout sends no days, and a change of window returns to the first page", async () => {
    const fake = await open();
    expect(host().textContent).toContain("Page 1 sur 3 — 120 réunions");
    await click(buttonNamed(host(), "Suivant"));
    expect(queryOf(String(fake.named("meetings").at(-1)?.args[0])).offset).toBe("50");
    await choose(selectAfter("Fenêtre"), "all");
    const query = queryOf(String(fake.named("meetings").at(-1)?.args[0]));
    expect(query.days).toBeUndefined();
    expect(query.offset).toBe("0");
  });

  it("a failed first read shows its text", async () => {
    await open({ meetings: () => Promise.reject(new Error("500")) });
    expect(host().textContent).toContain("Impossible de charger les réunions. Vérifie le backend.");
  });

  it("deletion asks first: Annuler sends nothing, Supprimer sends it; a deleted meeting has no actions", async () => {
    const fake = await open();
    const deletes = [...host().querySelectorAll<HTMLButtonElement>('button[aria-label="Supprimer"]')];
    expect(deletes.map((button) => button.disabled)).toEqual([false, false, true]);
    await click(deletes[0] as HTMLButtonElement);
    const dialog = () => document.querySelector('[role="alertdialog"]');
    expect(dialog()?.textContent).toContain("Réunion : Point");
    await click(buttonNamed(dialog() ?? host(), "Annuler"));
    expect(fake.named("deleteMeeting")).toEqual([]);
    await click(deletes[0] as HTMLButtonElement);
    await click(buttonNamed(dialog() ?? host(), "Supprimer"));
    expect(fake.named("deleteMeeting").map((call) => call.args)).toEqual([["m-1"]]);
    expect(fake.named("meetings").length).toBeGreaterThanOrEqual(2);
  });

  it("a meeting whose audio is gone can not be reprocessed from its question", async () => {
    const fake = await open();
    const reprocess = [...host().querySelectorAll<HTMLButtonElement>('button[aria-label="Relancer la transcription"]')];
    expect(reprocess[1]?.title).toBe("⚠️ Audio supprimé (RGPD 24h) — la relance va échouer");
    await click(reprocess[1] as HTMLButtonElement);
    const dialog = document.querySelector('[role="alertdialog"]');
    expect(dialog?.textContent).toContain("Réunion : réunion m-2-abcd…");
    expect(dialog?.textContent).toContain("L'audio a été supprimé (RGPD 24h).");
    expect(buttonNamed(dialog ?? host(), "Confirmer la relance").disabled).toBe(true);
    expect(fake.named("reprocessMeeting")).toEqual([]);
  });

  it("Export CSV saves the rows shown", async () => {
    bridge.desktop.answer("plugin:dialog|save", () => "/tmp/m.csv");
    await open();
    await click(buttonNamed(host(), "Export CSV"));
    await waitUntil(() => bridge.desktop.callsOf("plugin:fs|write_file").length === 1);
    const data = String(bridge.desktop.callsOf("plugin:fs|write_file")[0]?.args.data);
    const text = new TextDecoder("utf-8", { ignoreBOM: true }).decode(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    expect(text.split("\n")).toHaveLength(4);
    expect(text).toContain("m-1,Point,,Léa,completed,,600,,,");
  });
});
