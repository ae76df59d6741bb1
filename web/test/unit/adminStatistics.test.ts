import { describe, expect, it } from "vitest";

import {
  axisIndices,
  pdfCell,
  periodDuration,
  recipientRow,
  ringSlices,
  STATUS_LABELS,
  trendBars,
  trendValue,
  USAGE_LABELS,
  USER_EXPORT_COLUMNS,
  userExportRow,
  usersActivity,
} from "../../admin/operations/statistics";

describe("the trend bars", () => {
  it("an all-zero series draws every bar at 0.5 and writes 0", () => {
    expect(trendBars([0, 0, 0]).map((bar) => bar.height)).toEqual([0.5, 0.5, 0.5]);
    expect(trendValue(0, "")).toBe("0");
  });

  it("heights follow the largest value, rounded, each bar 1.5 into its 5-unit zone", () => {
    expect(trendBars([10, 5, 0, 3])).toEqual([
      { x: 1.5, height: 95 },
      { x: 6.5, height: 48 },
      { x: 11.5, height: 0.5 },
      { x: 16.5, height: 29 },
    ]);
  });

  it("values below 1 are drawn against 1", () => {
    expect(trendBars([0.5]).map((bar) => bar.height)).toEqual([48]);
  });

  it.each([
    [12, " min", "12 min"],
    [12.345, " min", "12.3 min"],
    [7, "", "7"],
  ])("value %s%s -> %s", (value, suffix, text) => {
    expect(trendValue(value, suffix)).toBe(text);
  });

  it.each([
    [0, []],
    [1, [0]],
    [2, [0, 1]],
    [3, [0, 1, 2]],
    [30, [0, 10, 20, 29]],
  ])("%i buckets label %j", (count, indices) => {
    expect(axisIndices(count)).toEqual(indices);
  });
});

it.each([
  [undefined, "0s"],
  [45, "45s"],
  [59.6, "1min"],
  [725, "12min"],
  [7200, "2h"],
  [7500, "2h 5min"],
])("period duration %s s -> %s", (seconds, text) => {
  expect(periodDuration(seconds)).toBe(text);
});

describe("the onboarding rings", () => {
  it("a usage key joining two codes adds its count to both", () => {
    const slices = ringSlices({ "meetings,notes": 3, meetings: 2, " notes , other ": 1 }, USAGE_LABELS, true);
    expect(slices).toEqual([
      { code: "meetings", label: "Réunions pro", count: 5 },
      { code: "notes", label: "Notes perso", count: 4 },
      { code: "other", label: "Autre", count: 1 },
    ]);
  });

  it("status keys are not split, and a code without a label shows as it is", () => {
    expect(ringSlices({ "student,employee": 2, retired: 4 }, STATUS_LABELS)).toEqual([
      { code: "retired", label: "retired", count: 4 },
      { code: "student,employee", label: "student,employee", count: 2 },
    ]);
  });
});

describe("the users' activity", () => {
  const now = Date.parse("2026-12-16T12:00:00Z");
  const daysAgo = (days: number) => new Date(now - days * 86_400_000).toISOString();

  it("counts the online, the 7-day and the 30-day active, and meetings per user", () => {
    const activity = usersActivity(
      [
        { id: 1, is_online: true, last_activity: daysAgo(0.5), meeting_count: 4 },
        { id: 2, last_activity: daysAgo(6.9), meeting_count: 1 },
        { id: 3, last_activity: daysAgo(7), meeting_count: 0 },
        { id: 4, last_activity: daysAgo(29), meeting_count: 2 },
        { id: 5, last_activity: "pas une date" },
        { id: 6, last_activity: null },
      ],
      now,
    );
    expect(activity).toEqual({ online: 1, active7d: 2, active30d: 4, meetingsPerUser: "1.2" });
  });

  it("no users gives 0 meetings per user", () => {
    expect(usersActivity([], now).meetingsPerUser).toBe("0");
  });
});

describe("the export rows", () => {
  it("a full user row has one cell per column, labels and yes/no in French", () => {
    const row = userExportRow({
      email: "lea@exemple.fr",
      full_name: "=Léa",
      is_active: false,
      email_verified: true,
      onboarding_status: "freelance",
      onboarding_usage: "meetings, notes",
      discovery_source: "search",
      activity_sector: "tech",
      onboarding_completed: null,
      meeting_count: 3,
      created_at: "2026-01-05T09:30:00Z",
      last_meeting_date: "2026-02-01T10:00:00Z",
    });
    expect(row).toHaveLength(USER_EXPORT_COLUMNS.length);
    const cell = (column: (typeof USER_EXPORT_COLUMNS)[number]) => row[USER_EXPORT_COLUMNS.indexOf(column)];
    expect(cell("Nom")).toBe("=Léa");
    expect(cell("Statut")).toBe("Inactif");
    expect(cell("Email vérifié")).toBe("Oui");
    expect(cell("Onboarding complété")).toBe("");
    expect(cell("Statut questionnaire")).toBe("Indépendant");
    expect(cell("Usages")).toBe("Réunions pro, Notes perso");
    expect(cell("Source")).toBe("Google");
    expect(cell("Secteur")).toBe("Technologie / IT");
    expect(cell("Réunions")).toBe(3);
    expect(cell("Inscription")).toMatch(/^05\/01\/2026 \d\d:\d\d$/);
    expect(cell("Dernière réunion")).toBe("01/02/2026");
  });

  it("a recipient row joins usages with a bar", () => {
    expect(recipientRow({ id: 1, email: "a@b.fr", usage: ["courses", "x"], status: "student", onboarding_completed: true })).toEqual([
      "a@b.fr",
      "",
      "Étudiant",
      "Cours/Conférences | x",
      "",
      "",
      "",
      "Oui",
      "",
    ]);
  });
});

it.each([
  ["a".repeat(70), 55, `${"a".repeat(33)}…`],
  ["a".repeat(34), 55, "a".repeat(34)],
  ["a".repeat(35), 55, `${"a".repeat(33)}…`],
  ["Dupont-Étienne", 18, "Dupont-Éti…"],
  ["", 18, ""],
])("the PDF cell of %j in %i mm is %j", (text, width, cut) => {
  expect(pdfCell(text, width)).toBe(cut);
});
