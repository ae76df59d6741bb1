import { describe, expect, it } from "vitest";

import {
  auditAge,
  errorRate,
  fileAge,
  funnelLines,
  hasLogDetails,
  healthResult,
  keepHealth,
  logBadges,
  logKeys,
  logsPath,
  providerStatus,
  sessionAge,
  shortLogger,
  shortMessage,
  utcTime,
  withAlertsOnly,
  type HealthRun,
} from "../../admin/operations/operations";

describe("the live log", () => {
  it.each([
    ["app.services.audio.upload", "audio.upload"],
    ["app.api.admin", "api.admin"],
    ["uvicorn.error", "uvicorn.error"],
    ["root", "root"],
    [undefined, ""],
  ])("logger %s shows as %s", (name, short) => {
    expect(shortLogger(name)).toBe(short);
  });

  it.each([
    ["a".repeat(120), "a".repeat(120)],
    ["a".repeat(121), `${"a".repeat(120)}...`],
    ["", ""],
  ])("a message of %#: cut at 120", (message, shown) => {
    expect(shortMessage(message)).toBe(shown);
  });

  it("alerts only while DEBUG is chosen switches to WARNING; unticking keeps the level", () => {
    const ticked = withAlertsOnly({ level: "DEBUG", alertsOnly: false, search: "" }, true);
    expect(ticked).toEqual({ level: "WARNING", alertsOnly: true, search: "" });
    expect(withAlertsOnly(ticked, false)).toEqual({ level: "WARNING", alertsOnly: false, search: "" });
  });

  it.each([
    [{ level: "INFO", alertsOnly: false, search: "" }, "/admin/logs?limit=300&level=INFO"],
    [{ level: "WARNING", alertsOnly: true, search: "  upload " }, "/admin/logs?limit=300&level=WARNING&search=upload&alerts_only=true"],
  ])("filter %j asks %s", (filter, path) => {
    expect(logsPath(filter)).toBe(path);
  });

  it.each([
    [{ route: "-", user_id: "-", request_id: "abc" }, false],
    [{ route: "/api/x" }, true],
    [{ user_id: "7" }, true],
    [{ exception: "Traceback" }, true],
  ])("details of %j: %s", (entry, details) => {
    expect(hasLogDetails(entry)).toBe(details);
  });

  it("the badges add the alert levels", () => {
    expect(logBadges({ total: 300, counts: { WARNING: 2, ERROR: 3, CRITICAL: 1, INFO: 9 }, alerts_total: 40 })).toEqual({ total: 300, alerts: 6, alertsTotal: 40, errors: 3 });
  });
});

describe("health and providers", () => {
  it("a reply without checks is no result, and the previous one stays", () => {
    const previous: HealthRun = { suite: "smoke", checks: [] };
    expect(healthResult({ overall_status: "ok" })).toBeNull();
    expect(healthResult("boom")).toBeNull();
    const kept = [previous];
    const next = healthResult({ overall_status: "ok" });
    expect(next ? keepHealth(kept, next) : kept).toEqual([previous]);
  });

  it("five results are kept, newest first", () => {
    const runs = Array.from({ length: 7 }, (_, index) => ({ suite: String(index), checks: [] }));
    const kept = runs.reduce<HealthRun[]>((history, run) => keepHealth(history, run), []);
    expect(kept.map((run) => run.suite)).toEqual(["6", "5", "4", "3", "2"]);
  });

  it.each([
    ["2026-12-16T10:00:00", Date.UTC(2026, 11, 16, 10)],
    ["2026-12-16T10:00:00Z", Date.UTC(2026, 11, 16, 10)],
    ["2026-12-16T10:00:00+01:00", Date.UTC(2026, 11, 16, 9)],
    ["", null],
  ])("started_at %s is %s", (text, time) => {
    expect(utcTime(text)).toBe(time);
  });

  it.each([
    [null, "—"],
    [undefined, "—"],
    [0, "0%"],
    [12.5, "12.5%"],
  ])("error rate %s reads %s", (rate, text) => {
    expect(errorRate(rate)).toBe(text);
  });

  it("an unknown provider status reads as up", () => {
    expect(providerStatus("exploded")).toEqual({ label: "OK", tone: "green" });
    expect(providerStatus("degraded_critical").label).toBe("Critique");
  });
});

describe("audio", () => {
  it("the funnel sums per platform, a missing client as unknown, largest first, then the total", () => {
    expect(
      funnelLines([
        { recording_client: "web", lifecycle_state: "finalized", count: 2 },
        { recording_client: null, lifecycle_state: "lost", count: 1 },
        { lifecycle_state: "chunking", count: 4 },
        { recording_client: "web", lifecycle_state: "finalize_failed", count: 1 },
      ]),
    ).toEqual([
      { platform: "unknown", total: 5, running: 4, created: 0, failed: 0, lost: 1 },
      { platform: "web", total: 3, running: 0, created: 2, failed: 1, lost: 0 },
      { platform: "Total", total: 8, running: 4, created: 2, failed: 1, lost: 1 },
    ]);
  });

  it.each([
    [59, "59 min"],
    [90, "2 h"],
    [5, "5 min"],
  ])("an orphan session aged %i min shows %s", (minutes, text) => {
    expect(sessionAge(minutes)).toBe(text);
  });

  it.each([
    [23.6, "24h"],
    [49, "2j"],
    [24, "1j"],
    [-1, "—"],
    [null, "—"],
  ])("an orphaned file aged %s h shows %s", (hours, text) => {
    expect(fileAge(hours)).toBe(text);
  });
});

it.each([
  [0.5, "à l'instant"],
  [12, "il y a 12 min"],
  [90, "il y a 1h"],
  [60 * 24 * 3, "il y a 3j"],
])("an audit event %f min old shows %s", (minutes, text) => {
  const now = Date.parse("2026-12-16T12:00:00Z");
  expect(auditAge(new Date(now - minutes * 60_000).toISOString(), now)).toBe(text);
});

it("an audit event older than 30 days shows its date", () => {
  const now = Date.parse("2026-12-16T12:00:00Z");
  expect(auditAge("2026-10-01T12:00:00Z", now)).toBe("01/10/2026");
});

describe("the log lines' keys", () => {
  it("stay with a line when new lines come above it, and tell identical lines apart", () => {
    const line = (n: number) => ({ timestamp: `2026-12-16T10:00:0${n}Z`, level: "INFO", logger: "app.x", message: `m${n}` });
    const first = logKeys([line(2), line(1)]);
    const next = logKeys([line(3), line(2), line(1)]);
    expect(next.slice(1)).toEqual(first);
    const twins = logKeys([line(1), line(1), line(1)]);
    expect(new Set(twins).size).toBe(3);
  });
});
