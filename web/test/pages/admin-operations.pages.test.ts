// The back office's statistics and operators' tabs in Chromium, as an
// administrator, against the stand-in's back-office routes: each tab's fixed
// text when its first read fails, the orphaned file's removal asked first,
// the providers' and the audio cockpit's partial figures, the trace by its
// encoded id, and the statistics charts drawn under the page's own policy.

import { beforeEach, expect, it } from "vitest";

import { ADMIN_TOKEN, arrangeAdmin, openAsAdministrator, type AdminArrangement } from "./adminSession";
import { pageSuite } from "./suite";

const pages = pageSuite();
const arrange = (options: AdminArrangement = {}) => arrangeAdmin(pages, options);
const open = (path: string, audit = false) => openAsAdministrator(pages, path, { audit });

beforeEach(() => arrange());

const fail = (method: string, ...paths: string[]) =>
  Promise.all(paths.map((path) => pages.world().standIn.script({ method, path, responses: [{ status: 500, body: { error: "boom" } }], then: "repeat_last" })));

type Logged = ReturnType<typeof pages.requests>[number] & { body_json?: unknown };
const header = (request: Logged, name: string) => request.headers.find(([key]) => key.toLowerCase() === name)?.[1];

it.each([
  ["statistics", ["/admin/statistics/advanced"], "Erreur lors du chargement des statistiques"],
  ["meetings_admin", ["/admin/meetings"], "Impossible de charger les réunions. Vérifie le backend."],
  ["monitoring", ["/admin/monitoring/services"], 'Aucune donnée de monitoring disponible. Cliquez sur "Actualiser" pour vérifier l\'état des services.'],
  ["logs", ["/admin/logs"], "Erreur lors du chargement"],
  ["providers_health", ["/admin/transcription-providers/health"], "Impossible de charger Erreur lors du chargement"],
  ["audio_ops", ["/admin/audio/overview", "/admin/audio/recovery-queue", "/admin/meetings/auto-finalized", "/admin/recordings/active"], "Impossible de charger le cockpit Audio Ops."],
  ["audio_safety", ["/admin/uploads/chunked/orphans-deep"], "Erreur de chargement"],
  ["client_incidents", ["/admin/client-incidents"], "Erreur de chargement"],
  ["security", ["/admin/audit"], "Impossible de charger l'audit log. Vérifie que la migration backend a été appliquée."],
])("the %s tab's first read failing with 500 shows its text", async (tab, paths, text) => {
  await fail("GET", ...paths);
  const opened = await open(`/admin?tab=${tab}`);
  await opened.page.getByText(text, { exact: true }).first().waitFor();
  expect(pages.requests().filter((request) => paths.includes(request.path)).length).toBeGreaterThanOrEqual(paths.length);
  // The live recordings' view under the cockpit writes its own failed read as an error.
  const expected = "console error: [AdminRecordings] active failed:";
  if (tab === "audio_ops") await expect.poll(() => opened.faults.some((fault) => fault.startsWith(expected))).toBe(true);
  opened.faults.splice(0, opened.faults.length, ...opened.faults.filter((fault) => !fault.startsWith(expected)));
});

it("the health tab's suite failing with 500 says so, with the unknown error", async () => {
  await fail("POST", "/admin/health/run-tests");
  const { page } = await open("/admin?tab=health");
  await page.getByText("Erreur lors de l'exécution :").waitFor();
  await page.getByText("Erreur inconnue").waitFor();
  // The unit tests, read beside it, still show.
  await page.getByText("1/1 OK").waitFor();
});

it("an orphaned file is removed only after its question's yes: a DELETE with the JSON body and the bearer", async () => {
  const file = { path: "/data/audio/42/point_du_lundi.webm", filename: "point_du_lundi.webm", user_id: 42, user_name: "Chloé Petit", size_mb: 3.5, age_hours: 49 };
  await arrange({ operations: { orphaned_audio: [file] } });
  const { page } = await open("/admin?tab=audio_safety", true);
  const row = page.getByRole("row", { name: /point_du_lundi\.webm/ });
  await row.getByText("2j").waitFor();
  const deletes = () => (pages.requests() as Logged[]).filter((request) => request.method === "DELETE");

  await row.getByRole("button", { name: "Supprimer" }).click();
  const question = page.getByRole("alertdialog", { name: "Supprimer ce fichier orphelin ?" });
  await question.getByText(file.path).waitFor();
  await question.getByRole("button", { name: "Annuler" }).click();
  await question.waitFor({ state: "detached" });
  expect(deletes()).toEqual([]);

  await row.getByRole("button", { name: "Supprimer" }).click();
  await question.getByRole("button", { name: "Supprimer définitivement" }).click();
  await page.getByText("point_du_lundi.webm (3.5 MB)").waitFor();
  await page.getByText("Aucun fichier orphelin détecté.").waitFor();
  const sent = deletes();
  expect(sent.map((request) => [request.path, request.body_json, header(request, "authorization"), header(request, "content-type")])).toEqual([
    ["/admin/storage/orphaned-audio", { file_path: file.path, confirm: true }, `Bearer ${ADMIN_TOKEN}`, "application/json"],
  ]);
  expect(sent[0]?.query ?? "").toBe("");
});

it("a provider without traffic shows its error rate as —", async () => {
  await arrange({
    operations: {
      providers: [
        { id: "voxtral", name: "Voxtral", status: "up", error_rate_pct: null, errors: 0, successes: 0, total: 0, available: true, top_error_codes: [] },
        { id: "ovh", name: "OVH", status: "degraded_critical", error_rate_pct: 40, errors: 4, successes: 6, total: 10, available: false, top_error_codes: [{ code: "timeout", count: 4 }] },
      ],
    },
  });
  const { page } = await open("/admin?tab=providers_health", true);
  const card = (name: string) => page.locator(".admin-provider").filter({ hasText: name });
  await card("Voxtral").waitFor();
  expect(await card("Voxtral").locator(".admin-figure__value").innerText()).toMatch(/^—\s+erreurs$/);
  expect(await card("OVH").locator(".admin-figure__value").innerText()).toMatch(/^40%\s+erreurs$/);
  await card("OVH").getByText("Critique").waitFor();
});

it("with three of the four cockpit reads failing, the live recordings still show, with the partial notice", async () => {
  const start = new Date(Date.now() - 5 * 60_000).toISOString().replace("Z", "");
  await arrange({
    recordings: [
      { user_id: 7, full_name: "Chloé Petit", user_email: "chloe@example.com", device_type: "desktop", start_time: start, session_id: "s-1", state: "recording" },
      { user_id: 8, full_name: "Paul Martin", user_email: "paul@example.com", device_type: "web", start_time: start, session_id: "s-2", state: "paused" },
    ],
  });
  await fail("GET", "/admin/audio/overview", "/admin/audio/recovery-queue", "/admin/meetings/auto-finalized");
  const { page } = await open("/admin?tab=audio_ops", true);
  await page.getByText("Certaines données sont momentanément indisponibles (cockpit partiel).").waitFor();
  const figure = (label: string) =>
    page
      .locator(".admin-card")
      .filter({ has: page.getByText(label, { exact: true }) })
      .locator(".admin-figure__value");
  await expect.poll(() => figure("En live").innerText()).toBe("2");
  expect(await figure("Audio perdu").innerText()).toBe("—");
  expect(await page.getByText("Impossible de charger le cockpit Audio Ops.").count()).toBe(0);
});

it("the trace of an orphan session is read by its encoded id and shows what was found, as text", async () => {
  await arrange({
    operations: {
      orphan_sessions: [
        { user_id: 3, session_id: "sess-123456789", recording_session_id: "rs 1/a", age_minutes: 59, reason_label: "onglet fermé", chunk_count: 4, total_size_mb: 1.2, lock_present: false },
      ],
      traces: {
        "rs 1/a": {
          meetings: [{ id: "m-12345678-x", title: "<img src=x onerror=alert(1)>", transcript_status: "completed", created_at: "2026-12-16T09:00:00Z", audio_duration: 600 }],
          redis: { keys_found: ["rsid:rs 1/a"] },
        },
      },
    },
  });
  const { page } = await open("/admin?tab=audio_safety");
  await page
    .getByRole("row", { name: /59 min/ })
    .getByRole("button", { name: "Trace cross-system" })
    .click();
  const dialog = page.getByRole("dialog", { name: "Trace audio cross-system" });
  await dialog.getByText("<img src=x onerror=alert(1)>").waitFor();
  await dialog.getByText("Clés Redis (1)").waitFor();
  expect(await dialog.getByRole("textbox").inputValue()).toBe("rs 1/a");
  expect(await dialog.locator("img").count()).toBe(0);
  expect(
    pages
      .requests()
      .filter((request) => request.path.startsWith("/admin/audio/trace/"))
      .map((request) => request.path),
  ).toEqual(["/admin/audio/trace/rs%201%2Fa"]);
});

it("the statistics tab draws its charts under the page's own policy", async () => {
  const { page } = await open("/admin?tab=statistics");
  await page.getByText("Inscriptions (30 derniers jours)").waitFor();
  const surfaces = page.locator("svg.recharts-surface");
  await expect.poll(() => surfaces.count()).toBeGreaterThanOrEqual(3);
  // The line and the bars are drawn, not only their frames.
  await expect.poll(() => page.locator(".recharts-line-curve").getAttribute("d")).toMatch(/^M/);
  await expect.poll(() => page.locator(".recharts-bar-rectangle").count()).toBeGreaterThan(0);
  await expect.poll(() => page.locator(".recharts-pie-sector").count()).toBeGreaterThan(0);
});

it("the monitoring tab shows the services' state, and the audit finds it clean", async () => {
  const { page } = await open("/admin?tab=monitoring", true);
  const row = page.getByRole("row", { name: /database/ });
  await row.getByText("Sain").waitFor();
  await row.getByText("12ms").waitFor();
  await page.getByText("1 services OK").waitFor();
});

it("a click on an incident type filters on it and a second click clears it; reports are shown as text", async () => {
  await arrange({
    operations: {
      incidents: {
        total: 2,
        severity_breakdown: [
          { severity: "critical", count: 1 },
          { severity: "info", count: 1 },
        ],
        event_breakdown: [{ event_type: "blob_rejected", count: 2 }],
        top_users: [{ user_id: 5, full_name: "Chloé Petit", email: "chloe@example.com", incidents: 2 }],
        items: [
          {
            id: 1,
            created_at: "2026-12-16T09:00:00Z",
            user_id: 5,
            user_full_name: "Chloé Petit",
            user_email: "chloe@example.com",
            event_type: "blob_rejected",
            severity: "critical",
            recording_session_id: "rs-123456789",
            details: { why: "<img src=x onerror=alert(1)>" },
          },
          { id: 2, created_at: "2026-12-16T08:00:00Z", event_type: "blob_rejected", severity: "info", details: {} },
        ],
      },
    },
  });
  const { page } = await open("/admin?tab=client_incidents", true);
  await page.getByText("Incidents (2 affichés / 2 total)").waitFor();
  await page.getByText('{"why":"<img src=x onerror=alert(1)>"}').waitFor();
  expect(await page.locator(".admin-incidents img").count()).toBe(0);
  const types = () =>
    pages
      .requests()
      .filter((request) => request.path === "/admin/client-incidents")
      .map((request) => new URLSearchParams(request.query ?? "").get("event_type"));

  const chip = page.getByRole("button", { name: /blob_rejected/ });
  await chip.click();
  await expect.poll(types).toEqual([null, "blob_rejected"]);
  await page.getByRole("button", { name: "Réinitialiser" }).waitFor();
  await chip.click();
  await expect.poll(types).toEqual([null, "blob_rejected", null]);
});
