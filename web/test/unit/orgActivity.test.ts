import { describe, expect, it } from "vitest";

import {
  activityAge,
  alertCounts,
  alertTypeLabel,
  alertView,
  chartCoordinates,
  chartLabelIndices,
  filterAlerts,
  isUnread,
  metricFigures,
  type AlertFilters,
  type MetricPoint,
} from "../../org-admin/orgActivity";
import { actionIcon, actionLabel, actionTone, actorLabel, journalCsv, journalEvent, journalFileName, journalMatches, journalSummary, pagerText, showPager } from "../../org-admin/orgActivityJournal";

describe("the metrics chart", () => {
  it.each<[number, number[]]>([
    [0, []],
    [1, [0]],
    [4, [0, 1, 2, 3]],
    [10, [0, 2, 4, 6, 8, 9]],
    [20, [0, 4, 8, 12, 16, 19]],
    [11, [0, 2, 4, 6, 8, 10]],
    [30, [0, 6, 12, 18, 24, 29]],
  ])("%i points carry date labels at %j", (count, indices) => {
    expect(chartLabelIndices(count)).toEqual(indices);
  });

  it("spaces the points evenly inside the margins, the largest at the top", () => {
    const points: MetricPoint[] = [0, 5, 10].map((value, index) => ({ date: `2026-03-0${index + 1}`, value }));
    expect(chartCoordinates(points)).toEqual([
      { x: 40, y: 192 },
      { x: 408, y: 104 },
      { x: 776, y: 16 },
    ]);
    // All zeros: max counts as 1, the line lies on the bottom.
    expect(chartCoordinates([{ date: "", value: 0 }]).map((point) => point.y)).toEqual([192]);
  });

  it.each<[number[], { total: number; average: number; today: number }]>([
    [[], { total: 0, average: 0, today: 0 }],
    [[1, 2, 4], { total: 7, average: 2, today: 4 }],
    [[3, 3, 4, 0], { total: 10, average: 3, today: 0 }],
    [[5, 6], { total: 11, average: 6, today: 6 }],
  ])("figures of %j", (values, figures) => {
    expect(metricFigures(values.map((value) => ({ date: "", value })))).toEqual(figures);
  });
});

describe("ages", () => {
  const now = Date.parse("2026-03-20T12:00:00Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each<[number, number, string]>([
    [30_000, 7, "à l'instant"],
    [5 * 60_000, 7, "il y a 5 min"],
    [150 * 60_000, 7, "il y a 3h"],
    [3 * 86_400_000, 7, "il y a 3j"],
    [20 * 86_400_000, 30, "il y a 20j"],
  ])("%i ms ago (days shown up to %i) -> %s", (elapsed, limit, text) => {
    expect(activityAge(ago(elapsed), limit, now)).toBe(text);
  });

  it("past the day limit the date is shown", () => {
    expect(activityAge(ago(20 * 86_400_000), 7, now)).toMatch(/2026/);
    expect(activityAge("n'importe", 7, now)).toBe("—");
  });
});

describe("alerts", () => {
  const alerts = [
    { id: 1, source: "persisted", is_read: false, severity: "warning", type: "quota_warning", title: "Pack" },
    { id: 2, source: "persisted", is_read: true, severity: "error", type: "quota_exceeded", title: "Dépassé" },
    { id: 3, source: "live", is_read: false, severity: "error", type: "transcription_failed", title: "Échec" },
    { id: 4, source: "persisted", is_read: false, severity: "info", type: "member_joined", title: "Arrivée", meta: { user_email: "lea@x.fr" } },
    { id: 5, source: "persisted", is_read: false, severity: "info", type: "member_left", title: "Départ", metadata: { org_name: "Nord" } },
  ].map(alertView);
  const all: AlertFilters = { severity: "all", type: "all", unreadOnly: false };
  const ids = (filters: Partial<AlertFilters>) => filterAlerts(alerts, { ...all, ...filters }).map((alert) => alert.id);

  it.each<[Partial<AlertFilters>, string[]]>([
    [{}, ["1", "2", "3", "4", "5"]],
    [{ type: "quotas" }, ["1"]],
    [{ type: "failures" }, ["3"]],
    [{ type: "members" }, ["4"]],
    [{ severity: "error" }, ["2", "3"]],
    [{ severity: "info", type: "members" }, ["4"]],
    [{ unreadOnly: true }, ["1", "3", "4", "5"]],
    [{ unreadOnly: true, severity: "error" }, ["3"]],
  ])("filters %j keep %j", (filters, kept) => {
    expect(ids(filters)).toEqual(kept);
  });

  it("a live alert is never unread; only persisted unread ones are", () => {
    expect(alerts.map(isUnread)).toEqual([true, false, false, true, true]);
    expect(alertView({ id: 9, is_read: false }).live).toBe(true);
  });

  it("reads the user from meta or metadata, counts severities and labels types", () => {
    expect(alerts[3]?.userEmail).toBe("lea@x.fr");
    expect(alerts[4]?.orgName).toBe("Nord");
    expect(alertCounts(alerts)).toEqual({ error: 2, warning: 1, info: 2 });
    expect(alertTypeLabel("quota_warning")).toBe("Pack à 80%");
    expect(alertTypeLabel("autre_chose")).toBe("autre_chose");
  });
});

describe("the journal", () => {
  const event = (action: string, metadata: Record<string, unknown> | null, extra: Record<string, unknown> = {}) => journalEvent({ id: 1, action, metadata, ...extra });

  it.each<[string, Record<string, unknown> | null, string]>([
    ["member.invited", { email: "lea@x.fr", role: "admin" }, "lea@x.fr · admin"],
    ["member.invited", { email: "lea@x.fr" }, "lea@x.fr"],
    ["member.role_changed", { previous_role: "admin" }, "admin → ?"],
    ["member.role_changed", { previous_role: "membre", new_role: "admin" }, "membre → admin"],
    ["member.role_changed", {}, "? → ?"],
    ["organization.updated", { changes: { name: {}, brand_color: {} } }, "name, brand_color"],
    ["organization.updated", { changes: ["name"] }, "name"],
    ["organization.updated", {}, ""],
    ["folder.created", { name: "Clients" }, "Clients"],
    ["folder.updated", { name: "Projets" }, "Projets"],
    ["suborganization.created", { name: "Nord", code: "NRD" }, "Nord · NRD"],
    ["suborganization.deleted", { name: "Sud" }, "Sud"],
    ["quota.updated", { monthly_minutes_included: 0 }, "Pack désactivé"],
    ["quota.updated", { monthly_minutes_included: 600 }, "10h / mois"],
    ["quota.updated", { monthly_minutes_included: 150 }, "2h 30min / mois"],
    ["quota.updated", { monthly_minutes_included: "600" }, ""],
    ["member.removed", { email: "x@y.fr" }, ""],
    ["member.invited", null, ""],
  ])("%s %j -> %j", (action, metadata, summary) => {
    expect(journalSummary(event(action, metadata))).toBe(summary);
  });

  it.each<[string, string, string, string]>([
    ["member.invited", "Membre invité", "success", "👤"],
    ["suborganization.deleted", "Sous-org supprimée", "error", "🏢"],
    ["quota.removed", "Pack d’heures retiré", "warning", "⏱️"],
    ["folder.archived", "folder.archived", "info", "📁"],
    ["login", "login", "info", "•"],
  ])("%s reads %j in %s with %s", (action, label, tone, icon) => {
    expect([actionLabel(action), actionTone(action), actionIcon(action)]).toEqual([label, tone, icon]);
  });

  it("names the actor by name, else e-mail, else Système, and searches in five fields", () => {
    expect(actorLabel(event("x", null, { actor_full_name: "Léa", actor_email: "lea@x.fr" }))).toBe("Léa");
    expect(actorLabel(event("x", null, { actor_email: "lea@x.fr" }))).toBe("lea@x.fr");
    expect(actorLabel(event("x", null))).toBe("Système");
    const found = event("folder.created", { name: "Clients Nord" }, { actor_email: "LEA@x.fr", organization_name: "Acme" });
    expect(["lea@", "CLIENTS", "acme", "folder.", "  "].map((text) => journalMatches(found, text))).toEqual([true, true, true, true, true]);
    expect(journalMatches(found, "marc")).toBe(false);
  });

  it.each<[number, boolean, boolean]>([
    [1, false, false],
    [1, true, true],
    [2, false, true],
  ])("page %i with has_more %s shows the pager: %s", (page, hasMore, shown) => {
    expect(showPager(page, hasMore)).toBe(shown);
  });

  it("counts the events shown", () => {
    expect(pagerText(1, 1)).toBe("Page 1 · 1 événement affiché");
    expect(pagerText(2, 50)).toBe("Page 2 · 50 événements affichés");
  });

  it("exports with the mark, CR LF line ends, quotes only where needed and formulas made inert", () => {
    const rows = [
      journalEvent({
        created_at: "2026-03-04T10:00:00Z",
        actor_email: "lea@x.fr",
        actor_full_name: "=cmd",
        action: "member.invited",
        organization_name: "Acme, Nord",
        target_type: "user",
        target_id: 7,
        metadata: { email: "a@b.fr" },
      }),
      journalEvent({
        created_at: "2026-03-05T10:00:00Z",
        actor_email: "marc@x.fr",
        actor_full_name: 'Marc "le chef"',
        action: "logo.changed",
        organization_name: "Ligne\rCR",
        target_type: "organization",
        target_id: "o1",
      }),
    ];
    const text = journalCsv(rows);
    expect(text).toBe(
      "\uFEFFcreated_at,actor_email,actor_full_name,action,organization_name,target_type,target_id,metadata\r\n" +
        '2026-03-04T10:00:00Z,lea@x.fr,\'=cmd,member.invited,"Acme, Nord",user,7,"{""email"":""a@b.fr""}"\r\n' +
        '2026-03-05T10:00:00Z,marc@x.fr,"Marc ""le chef""",logo.changed,"Ligne\rCR",organization,o1,',
    );
    expect([...new TextEncoder().encode(text).slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });

  it("names the file after the local day", () => {
    expect(journalFileName(new Date(2026, 2, 4, 23, 30))).toBe("vantrel-audit-2026-03-04.csv");
  });
});
