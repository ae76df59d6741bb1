import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { adminService } from "../../admin/common/adminService";
import StatisticsTab from "../../admin/operations/StatisticsTab";
import type { AdvancedStats } from "../../admin/operations/statistics";
import type { AdminUser } from "../../admin/users/users";
import { clearSessionToken, setSessionToken } from "../../shell/session";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, waitUntil, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: InstalledBridge;
let shown: Shown | null = null;
const errorPopups = () =>
  currentToasts()
    .filter((toast) => toast.kind === "error")
    .map((toast) => toast.description);
beforeEach(() => {
  bridge = installMockBridge();
  bridge.desktop.answer("plugin:fs|write_file", () => null);
});
afterEach(() => {
  for (const toast of currentToasts()) dismissToast(toast.id);
  shown?.unmount();
  shown = null;
  vi.restoreAllMocks();
  removeMockBridge();
});

const stats: AdvancedStats = {
  meetings: { today: { count: 2, avg_duration: 725 }, week: { count: 9, avg_duration: 7500 }, month: { count: 30, avg_duration: 40 } },
  onboarding: { completion_rate: 62, usage_distribution: { "meetings,notes": 3 }, status_distribution: { student: 4, employee: 1 }, source_distribution: {} },
  transcriptions: { completed: 12, pending: 2 },
  summaries: { completed: 10, pending: 0 },
  top_users: [{ id: 7, email: "lea@exemple.fr", full_name: null, meeting_count: 5, total_duration: 3600 }],
};

const text = () => shown?.host.textContent ?? "";
function present<T>(value: T | null | undefined): T {
  if (value === null || value === undefined) throw new Error("missing");
  return value;
}
const host = () => present(shown).host;
const base64Text = (data: unknown) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(Uint8Array.from(atob(String(data)), (c) => c.charCodeAt(0)));
const written = () => bridge.desktop.callsOf("plugin:fs|write_file").map((call) => ({ path: call.args.path, text: base64Text(call.args.data) }));
const errorLines = () =>
  bridge.desktop
    .callsOf("log_write")
    .filter((call) => call.args.level === "ERROR")
    .map((call) => String(call.args.message));

async function open(overrides: Parameters<typeof fakeAdminService>[1] = {}, allUsers: AdminUser[] | null = null) {
  const fake = fakeAdminService([], { statistics: () => Promise.resolve(stats), ...overrides });
  shown = await showAt(<StatisticsTab service={fake.service} allUsers={allUsers} />, "/admin");
  await settle();
  return fake;
}

describe("the tab", () => {
  it("a failed read shows its text, and Réessayer reads again", async () => {
    let answer: () => Promise<AdvancedStats> = () => Promise.reject(new Error("500"));
    const fake = await open({ statistics: () => answer() });
    expect(text()).toContain("Erreur lors du chargement des statistiques");
    answer = () => Promise.resolve(stats);
    await click(buttonNamed(host(), "Réessayer"));
    expect(fake.named("statistics")).toHaveLength(2);
    expect(text()).toContain("Statistiques avancées");
    expect(text()).toContain("62% complété");
  });

  it("shows the periods, the split usage, the pipeline and the top user", async () => {
    await open();
    expect(text()).toContain("Durée moy. 12min");
    expect(text()).toContain("Durée moy. 2h 5min");
    expect(text()).toContain("Réunions pro (3)");
    expect(text()).toContain("Notes perso (3)");
    expect(text()).toContain("2 en cours");
    expect(text()).toContain("lea");
    expect(text()).toContain("Aucune donnée");
    expect(text()).not.toContain("Activité des utilisateurs");
  });

  it("the users' activity shows once all users are known", async () => {
    await open({}, [
      { id: 1, is_online: true, last_activity: new Date().toISOString(), meeting_count: 3 },
      { id: 2, meeting_count: 0 },
    ]);
    expect(text()).toContain("Activité des utilisateurs");
    expect(text()).toContain("1.5");
  });
});

describe("the trend cards", () => {
  it("an all-zero series writes 0 and draws half-unit bars; a new window reads again", async () => {
    const fake = await open({
      timeSeries: () =>
        Promise.resolve({
          buckets: [
            { date: "2026-12-01", value: 0 },
            { date: "2026-12-02", value: 0 },
          ],
          total: 0,
          window_days: 30,
        }),
    });
    const card = present(host().querySelector(".admin-trend"));
    expect(card.querySelector(".admin-trend__total")?.textContent).toBe("0");
    expect([...card.querySelectorAll(".admin-trend__bar")].map((bar) => bar.getAttribute("height"))).toEqual(["0.5", "0.5"]);
    expect(card.textContent).toContain("total sur 30 jours");
    const window = present(card.querySelectorAll("select")[1]);
    await act(async () => {
      window.value = "365";
      window.dispatchEvent(new Event("change", { bubbles: true }));
      await Promise.resolve();
    });
    await settle();
    expect(fake.named("timeSeries").map((call) => call.args)).toEqual([
      ["meetings", 30],
      ["signups", 30],
      ["meetings", 365],
    ]);
  });

  it("no bucket shows the empty text", async () => {
    await open();
    expect(host().querySelector(".admin-trend")?.textContent).toContain("Aucune donnée sur la période");
  });
});

describe("the exports", () => {
  const recipients = [{ id: 1, email: "=1+1@x.fr", full_name: "Léa", status: "student", company_name: "Nord" }];

  it("a status opens its list, whose CSV is quoted, marked and guarded", async () => {
    bridge.desktop.answer("plugin:dialog|save", () => "/tmp/out.csv");
    const fake = await open({ onboardingRecipients: () => Promise.resolve({ users: recipients }) });
    await click(buttonNamed(host(), "Étudiant (4)"));
    expect(fake.named("onboardingRecipients")[0]?.args).toEqual(["student"]);
    const dialog = present(document.querySelector("[role=dialog]"));
    expect(dialog.textContent).toContain("Utilisateurs — Étudiant");
    expect(dialog.textContent).toContain("1 profil(s) avec ce statut questionnaire.");
    await click(buttonNamed(dialog, "CSV"));
    await waitUntil(() => written().length === 1);
    expect(bridge.desktop.callsOf("plugin:dialog|save")[0]?.args).toMatchObject({ options: { defaultPath: "onboarding-statut-student.csv" } });
    const file = present(written()[0]).text;
    expect(file.startsWith('\uFEFF"Email";"Nom";"Statut questionnaire"')).toBe(true);
    expect(file).toContain('"\'=1+1@x.fr";"Léa";"Étudiant"');
    expect(errorPopups()).toEqual([]);
  });

  it("the users CSV comes from the full export; a cancelled save says nothing", async () => {
    bridge.desktop.answer("plugin:dialog|save", () => null);
    const fake = await open({ exportUsers: () => Promise.resolve({ users: [{ email: "a@b.fr", full_name: "+33 hack" }] }) });
    await click(buttonNamed(host(), "Exporter utilisateurs"));
    await click(present(document.querySelectorAll("[role=menuitem]")[0]));
    await waitUntil(() => bridge.desktop.callsOf("plugin:dialog|save").length === 1);
    await settle();
    expect(fake.named("exportUsers")).toHaveLength(1);
    expect((bridge.desktop.callsOf("plugin:dialog|save")[0]?.args as { options: { defaultPath: string } }).options.defaultPath).toMatch(/^vantrel-utilisateurs-\d{4}-\d\d-\d\d\.csv$/);
    expect(written()).toEqual([]);
    expect(errorPopups()).toEqual([]);
    expect(errorLines()).toEqual([]);
  });

  it("a failed activity export is logged and told in the error pop-up", async () => {
    // The file's own refusal, as its reader makes it from a 500.
    vi.stubGlobal("fetch", () => Promise.resolve(new Response("boom", { status: 500 })));
    await open({ activityExport: () => adminService.activityExport() });
    await click(buttonNamed(host(), "Exporter activité"));
    await waitUntil(() => errorPopups().length === 1);
    vi.unstubAllGlobals();
    expect(errorPopups()).toEqual(["Erreur lors de l'export CSV de l'activité. Voir la console."]);
    expect(errorLines().some((line) => line.includes("HTTP 500: boom"))).toBe(true);
  });
});

describe("the activity file", () => {
  afterEach(async () => {
    vi.unstubAllGlobals();
    await clearSessionToken();
  });

  it("is read with the bearer in the header, never in the address", async () => {
    await setSessionToken("tok-123");
    const send = vi.fn<(input: string, init?: RequestInit) => Promise<Response>>(() => Promise.resolve(new Response("jour;heure\n", { status: 200 })));
    vi.stubGlobal("fetch", send);
    const file = await adminService.activityExport();
    expect(await file.text()).toBe("jour;heure\n");
    const [address, init] = present(send.mock.calls[0]);
    expect(address).toMatch(/^https:\/\/[^?]+\/admin\/statistics\/activity-export\.csv$/);
    expect(init?.headers).toEqual({ Authorization: "Bearer tok-123" });
  });

  it("a refusal fails with its status and the first 200 characters of the body", async () => {
    vi.stubGlobal("fetch", () => Promise.resolve(new Response("x".repeat(300), { status: 503 })));
    await expect(adminService.activityExport()).rejects.toThrow(`HTTP 503: ${"x".repeat(200)}`);
    await expect(adminService.activityExport()).rejects.not.toThrow("x".repeat(201));
  });
});
