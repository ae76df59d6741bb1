import { afterEach, beforeEach, describe, expect, it } from "vitest";

import {
  autoRecordChange,
  autoRecordMode,
  captureKey,
  clamp01,
  DETECTED_APPS,
  isDetected,
  logFileName,
  queueSummaryLine,
  quietStartChange,
  shortcutLetter,
  whitelistChange,
} from "../../settings/desktopPreferences";
import { firstSection, passwordRefusal } from "../../settings/SettingsPage";
import { getTheme, initTheme, OLD_THEME_KEY, setScheme, setTheme, THEME_IDS, THEME_KEYS } from "../../ui/colorScheme";

describe("the detected applications", () => {
  it("stores the 13 others when one is unchecked among all, then ends with null and all checked", () => {
    let preferences = { detection_whitelist: null as string[] | null };
    preferences = { ...preferences, ...whitelistChange(preferences, "Slack", false) };
    expect(preferences.detection_whitelist).toEqual(DETECTED_APPS.filter((app) => app !== "Slack"));
    expect(preferences.detection_whitelist).toHaveLength(13);
    expect(isDetected(preferences, "Slack")).toBe(false);
    for (const app of DETECTED_APPS.filter((name) => name !== "Slack")) {
      preferences = { ...preferences, ...whitelistChange(preferences, app, false) };
    }
    expect(preferences.detection_whitelist).toBeNull();
    expect(DETECTED_APPS.every((app) => isDetected(preferences, app))).toBe(true);
  });

  it.each([
    [null, "Zoom", true, null],
    [[], "Zoom", false, DETECTED_APPS.filter((app) => app !== "Zoom")],
    [["Zoom"], "Slack", true, ["Zoom", "Slack"]],
    [["Zoom", "Slack"], "Zoom", false, ["Slack"]],
    [["Zoom"], "Zoom", false, null],
  ])("%j, %s checked %s → %j", (list, app, checked, expected) => {
    expect(whitelistChange({ detection_whitelist: list }, app, checked).detection_whitelist).toEqual(expected);
  });
});

describe("one field a choice", () => {
  it.each([
    ["", null],
    ["0", 0],
    ["22", 22],
  ])("the quiet hours' start %j stores %j", (value, hour) => {
    expect(quietStartChange(value)).toEqual({ dnd_start_hour: hour });
  });

  it("stores the automatic start under the lower-cased name, asking when absent", () => {
    const before = { auto_record_apps: { zoom: "always" } };
    expect(autoRecordChange(before, "Microsoft Teams", "never")).toEqual({ auto_record_apps: { zoom: "always", "microsoft teams": "never" } });
    expect(autoRecordChange({ auto_record_apps: {} }, "Microsoft Teams", "never")).toEqual({ auto_record_apps: { "microsoft teams": "never" } });
    expect(autoRecordMode(before, "Zoom")).toBe("always");
    expect(autoRecordMode(before, "Webex")).toBe("ask");
    expect(autoRecordMode({ auto_record_apps: { webex: "bizarre" } }, "Webex")).toBe("ask");
  });

  it.each([
    [{ failed_count: 2, failed_bytes: 3_250_000, failed_ttl_days: 30, pending_count: 1 }, "2 fichier(s) — 3.1 Mo. Purge auto après 30 jours. 1 en attente d'upload."],
    [{ failed_count: 0, failed_bytes: 0, failed_ttl_days: 7, pending_count: 0 }, "Aucun échec en attente. Purge auto après 7 jours."],
    [{ failed_count: 1, failed_bytes: 1_048_576, failed_ttl_days: 30 }, "1 fichier(s) — 1.0 Mo. Purge auto après 30 jours."],
  ])("the failed jobs %j read %j", (summary, line) => {
    expect(queueSummaryLine(summary)).toBe(line);
  });

  it.each([
    [{ key: "5", code: "Digit5" }, null],
    [{ key: "r", code: "KeyR" }, { store: "KeyR" }],
    [{ key: "Escape", code: "Escape" }, "cancel"],
    [{ key: "Shift", code: "ShiftLeft" }, null],
  ])("during the capture %j gives %j", (event, outcome) => {
    expect(captureKey(event)).toEqual(outcome);
  });

  it.each([
    [-0.2, 0],
    [0.4, 0.4],
    [1.7, 1],
    [Number.NaN, 0],
  ])("a position of %f is held at %f", (value, held) => {
    expect(clamp01(value)).toBe(held);
  });

  it("names the letter and the log file", () => {
    expect(shortcutLetter("KeyG")).toBe("G");
    expect(shortcutLetter(null)).toBe("G");
    expect(shortcutLetter("KeyR")).toBe("R");
    expect(logFileName(new Date("2026-03-02T10:15:07.123Z"))).toBe("vantrel-logs-2026-03-02-10-15-07.txt");
  });
});

describe("the settings page's address and password", () => {
  it.each([
    ["?section=settings-security", "security"],
    ["?section=desktop", "desktop"],
    ["?section=settings-sound", "sound"],
    ["?section=appearance", "profile"],
    ["?section=templates", "profile"],
    ["", "profile"],
  ])("%s opens %s", (search, section) => {
    expect(firstSection(search)).toBe(section);
  });

  it.each([
    ["", "abcdefgh", "abcdefgh", "empty"],
    ["old", "abcdefg", "abcdefg", "short"],
    ["old", "abcdefgh", "abcdefgi", "differ"],
    ["old", "abcdefg", "zzz", "short"],
    ["old", "abcdefgh", "abcdefgh", null],
  ])("%j %j %j → %s", (current, next, confirm, refusal) => {
    expect(passwordRefusal(current, next, confirm)).toBe(refusal);
  });
});

describe("the colour themes", () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.className = "";
  });
  afterEach(() => localStorage.clear());

  it("keeps one theme a variant, applied only in its own variant", () => {
    setScheme("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.classList.contains("theme-dark-neutral")).toBe(true);
    setTheme("dark-warm", "dark");
    expect(localStorage.getItem(THEME_KEYS.dark)).toBe("dark-warm");
    expect([...document.documentElement.classList].filter((name) => name.startsWith("theme-"))).toEqual(["theme-dark-warm"]);
    setTheme("light-blue");
    expect(localStorage.getItem(THEME_KEYS.light)).toBe("light-blue");
    expect(document.documentElement.classList.contains("theme-light-blue")).toBe(false);
    setScheme("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(document.documentElement.classList.contains("theme-light-blue")).toBe(true);
    setTheme("nowhere");
    expect(document.documentElement.classList.contains("theme-light-blue")).toBe(true);
  });

  it.each([
    ["light-blue", "light", "light-blue", null],
    ["light-blue", "dark", "dark-neutral", "light-blue"],
    ["bogus", "light", "light-neutral", "bogus"],
  ] as const)("an old stored %s read for %s gives %s", (old, variant, theme, left) => {
    localStorage.setItem(OLD_THEME_KEY, old);
    expect(getTheme(variant)).toBe(theme);
    expect(localStorage.getItem(OLD_THEME_KEY)).toBe(left);
  });

  it("ignores a stored id it does not know, and starts on the stored scheme", () => {
    localStorage.setItem(THEME_KEYS.dark, "dark-purple");
    expect(getTheme("dark")).toBe("dark-neutral");
    localStorage.setItem("vantrel-color-scheme", "dark");
    localStorage.setItem(THEME_KEYS.dark, "dark-forest");
    initTheme();
    expect(document.documentElement.className.split(" ").sort()).toEqual(["dark", "theme-dark-forest"]);
    expect(THEME_IDS).toHaveLength(12);
  });
});
