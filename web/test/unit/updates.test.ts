import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { checkForUpdates, classifyUpdateFailure, formatUpdaterErrorMessage, installAndRelaunch, UpdaterError, type UpdateProgress } from "../../shell/updates";
import { deliverToChannel, installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

const OFFER = { rid: 7, currentVersion: "1.8.29", version: "9.9.9", date: "2026-12-01T10:00:00Z", notes: "Plus rapide\nEt plus sûr" };

let bridge: InstalledBridge;
let startedAt: number;
// When each download began, in ms since the test's start.
let downloadTimes: number[];

// The plug-in as scripted: each download answers the next outcome (an
// error text, or null for a success that sends its progress events).
function scriptDownloads(outcomes: (string | null)[], events: unknown[] = []): void {
  let index = 0;
  bridge.desktop.answer("plugin:updater|download", ({ onEvent }) => {
    downloadTimes.push(Date.now() - startedAt);
    const outcome = outcomes[Math.min(index++, outcomes.length - 1)];
    if (outcome !== null && outcome !== undefined) throw new Error(outcome);
    for (const event of events) deliverToChannel(onEvent, event);
    return null;
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-12-16T09:00:00Z") });
  for (const level of ["warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  startedAt = Date.now();
  downloadTimes = [];
  bridge = installMockBridge();
  bridge.desktop.answer("plugin:updater|check", () => OFFER);
  bridge.desktop.answer("get_available_disk_space_mb", () => 20_000);
  bridge.desktop.answer("plugin:updater|install", () => null);
  bridge.desktop.answer("plugin:process|restart", () => null);
  scriptDownloads([null]);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeMockBridge();
});

// Runs an install to its end on the fake clock: its error, or null.
async function install(onAttempt?: (n: number, total: number) => void, onProgress?: (report: UpdateProgress) => void): Promise<UpdaterError | null> {
  const outcome = installAndRelaunch(onAttempt, onProgress).then(
    () => null,
    (error: unknown) => error as UpdaterError,
  );
  await vi.runAllTimersAsync();
  return outcome;
}

const calls = (cmd: string) => bridge.desktop.callsOf(cmd);
const logged = () => calls("log_write").map((call) => call.args as { level: string; message: string });

describe("failure classes", () => {
  it.each([
    ["invalid update signature: no public key is given", "install", false, "same"],
    ["Minisign verification failed", "install", false, "same"],
    ["Invalid key format", "install", false, "same"],
    ["could not decode the archive", "install", false, "same"],
    ["Permission denied (os error 13)", "install", false, "Impossible d'écrire dans le dossier de l'application. Lancez Vantrel depuis /Applications (pas depuis le DMG) puis réessayez."],
    ["needs administrator privileges", "install", false, "moved"],
    ["Failed to move the new app into place", "install", false, "moved"],
    ["download failed with status: 503", "network", true, "same"],
    ["status:502 Bad Gateway", "network", true, "same"],
    ["Status: 504", "network", true, "same"],
    ["download failed with status: 404", "install", false, "same"],
    // A status row wins over the time-out words after it.
    ["status: 500 after the request timed out", "install", false, "same"],
    ["operation timed out", "network", true, "same"],
    ["read timeout", "network", true, "same"],
    ["Connection reset by peer (os error 54)", "network", true, "same"],
    ["ECONNABORTED", "network", true, "same"],
    ["Broken pipe", "network", true, "same"],
    ["dns resolution failed", "network", true, "same"],
    ["error sending request for url (https://vantrel.app/releases/latest.json)", "network", true, "same"],
    // A signature failure stays final even when the text names a time-out.
    ["signature check timed out", "install", false, "same"],
    ["disk full", "install", false, "same"],
  ] as const)("%s", (text, kind, transient, userText) => {
    const failure = classifyUpdateFailure(new Error(text));
    expect(failure.kind).toBe(kind);
    expect(failure.transient).toBe(transient);
    if (userText === "same") expect(failure.text).toBe(text);
    else if (userText === "moved") expect(failure.text).toMatch(/^Impossible d'écrire dans le dossier/);
    else expect(failure.text).toBe(userText);
  });

  it.each([
    ["operation timed out", 3, "Connexion interrompue après 3 tentative(s). Détail : operation timed out. Réessayez ou téléchargez depuis https://vantrel.app."],
    ["operation timed out", undefined, "operation timed out"],
    [
      "invalid update signature: the signature does not match",
      1,
      "Signature de mise à jour invalide. Réinstallez depuis le site ou contactez le support. Détail : invalid update signature: the signature does not match",
    ],
    // "minisign" alone is a signature failure, but its text does not name one.
    ["Minisign error", 1, "Minisign error"],
    ["status: 404", 2, "status: 404"],
  ] as const)("the user text of %s after %s attempts", (text, attempts, expected) => {
    expect(formatUpdaterErrorMessage(new Error(text), attempts)).toBe(expected);
  });
});

describe("checkForUpdates", () => {
  it.each([
    ["an offer", (): unknown => OFFER, { available: true, version: "9.9.9", notes: "Plus rapide\nEt plus sûr", date: "2026-12-01T10:00:00Z" }],
    ["an offer without notes or date", (): unknown => ({ ...OFFER, notes: null, date: null }), { available: true, version: "9.9.9" }],
    ["nothing newer", (): unknown => null, { available: false }],
  ] as const)("%s", async (_name, answer, expected) => {
    bridge.desktop.answer("plugin:updater|check", answer);
    expect(await checkForUpdates()).toEqual(expected);
    expect(calls("plugin:updater|check").map((c) => c.args)).toEqual([{ timeout: 1_800_000 }]);
    expect(logged()).toEqual([]);
  });

  it("answers no offer with a warning when the check fails", async () => {
    bridge.desktop.answer("plugin:updater|check", () => {
      throw new Error("error sending request for url");
    });
    expect(await checkForUpdates()).toEqual({ available: false });
    expect(logged()).toEqual([{ level: "WARN", message: expect.stringMatching(/^\[Updater\] Échec de la vérification de mise à jour: .*error sending request/) as unknown }]);
  });
});

describe("installAndRelaunch", () => {
  it("downloads, installs and restarts, with the rid of the check", async () => {
    expect(await install()).toBeNull();
    const download = calls("plugin:updater|download")[0]?.args;
    expect(download?.rid).toBe(7);
    expect(download?.timeout).toBe(1_800_000);
    expect(JSON.stringify(download?.onEvent)).toMatch(/^"__CHANNEL__:\d+"$/);
    expect(calls("plugin:updater|install").map((c) => c.args)).toEqual([{ rid: 7 }]);
    expect(calls("plugin:process|restart")).toHaveLength(1);
  });

  it("ends without a download when nothing is offered", async () => {
    bridge.desktop.answer("plugin:updater|check", () => null);
    expect(await install()).toBeNull();
    expect(calls("plugin:updater|download")).toHaveLength(0);
    expect(calls("plugin:process|restart")).toHaveLength(0);
  });

  it.each([
    ["120 MB", 120, "stops"],
    ["499 MB", 499, "stops"],
    ["500 MB", 500, "proceeds"],
    ["0 (unknown)", 0, "proceeds"],
    ["a negative answer", -3, "proceeds"],
    ["a text", "lots", "proceeds"],
    ["a failing command", new Error("statvfs failed"), "proceeds"],
  ] as const)("free space %s (%s): the install %s", async (_name, free, outcome) => {
    bridge.desktop.answer("get_available_disk_space_mb", () => {
      if (free instanceof Error) throw free;
      return free;
    });
    const error = await install();
    if (outcome === "proceeds") {
      expect(error).toBeNull();
      expect(calls("plugin:updater|download")).toHaveLength(1);
      return;
    }
    expect(error).toBeInstanceOf(UpdaterError);
    expect(error?.kind).toBe("disk-space");
    expect(error?.message).toBe(`Espace disque insuffisant pour la mise à jour : ${String(free)} MB libres, 500 MB requis. Libérez de l'espace et réessayez.`);
    expect(calls("plugin:updater|download")).toHaveLength(0);
    expect(logged()).toContainEqual({ level: "ERROR", message: `[Updater] Espace disque insuffisant : ${String(free)} MB < 500 MB requis` });
  });

  it("logs a failed disk check and proceeds", async () => {
    bridge.desktop.answer("get_available_disk_space_mb", () => {
      throw new Error("statvfs failed");
    });
    await install();
    expect(logged()).toContainEqual({ level: "WARN", message: expect.stringMatching(/^\[Updater\] disk space check failed: .*statvfs failed$/) as unknown });
  });

  it("retries a 503 after 3, 6 and 12 s and restarts after the fourth attempt", async () => {
    const status = "download failed with status: 503 Service Unavailable";
    scriptDownloads([status, status, status, null]);
    const attempts: [number, number][] = [];
    expect(await install((n, total) => attempts.push([n, total]))).toBeNull();
    expect(attempts).toEqual([
      [1, 5],
      [2, 5],
      [3, 5],
      [4, 5],
    ]);
    expect(downloadTimes).toEqual([0, 3_000, 9_000, 21_000]);
    expect(calls("plugin:updater|download").every((c) => c.args.rid === 7)).toBe(true);
    expect(calls("plugin:process|restart")).toHaveLength(1);
    expect(
      logged()
        .filter((l) => l.level === "WARN")
        .map((l) => l.message.split(":")[0]),
    ).toEqual(["[Updater] Tentative 1/5 échouée", "[Updater] Tentative 2/5 échouée", "[Updater] Tentative 3/5 échouée"]);
  });

  it("gives up after five time-outs", async () => {
    scriptDownloads(["operation timed out"]);
    const error = await install();
    expect(error).toBeInstanceOf(UpdaterError);
    expect(error?.kind).toBe("network");
    expect(error?.attempts).toBe(5);
    expect(error?.message).toBe("Connexion interrompue après 5 tentative(s). Détail : operation timed out. Réessayez ou téléchargez depuis https://vantrel.app.");
    expect(downloadTimes).toEqual([0, 3_000, 9_000, 21_000, 45_000]);
    expect(calls("plugin:updater|install")).toHaveLength(0);
    expect(calls("plugin:process|restart")).toHaveLength(0);
  });

  it.each([
    ["a minisign failure", "minisign: the signature does not match the downloaded file"],
    ["a refused unsigned archive", "invalid update signature: no public key is given"],
    ["a 404", "download failed with status: 404"],
  ])("does not retry %s", async (_name, text) => {
    scriptDownloads([text, null]);
    const error = await install();
    expect(error?.kind).toBe("install");
    expect(error?.attempts).toBe(1);
    expect(calls("plugin:updater|download")).toHaveLength(1);
    if (text.includes("signature")) expect(error?.message).toBe(`Signature de mise à jour invalide. Réinstallez depuis le site ou contactez le support. Détail : ${text}`);
    else expect(error?.message).toBe(text);
  });

  it("fails an install that hangs after 180 s, without retrying", async () => {
    bridge.desktop.answer("plugin:updater|install", () => new Promise(() => undefined));
    let failedAt: number | null = null;
    const outcome = installAndRelaunch().catch((error: unknown) => {
      failedAt = Date.now() - startedAt;
      return error as UpdaterError;
    });
    await vi.advanceTimersByTimeAsync(179_999);
    expect(failedAt).toBeNull();
    await vi.runAllTimersAsync();
    const error = await outcome;
    expect(failedAt).toBe(180_000);
    expect(error?.kind).toBe("install");
    expect(error?.message).toBe("L'installation n'a pas pu se terminer. Réessayez, ou réinstallez depuis https://vantrel.app.");
    expect(calls("plugin:updater|download")).toHaveLength(1);
    expect(calls("plugin:process|restart")).toHaveLength(0);
  });

  it("refuses a second install while one runs, and takes one again after", async () => {
    scriptDownloads(["operation timed out", null]);
    const first = installAndRelaunch();
    const second = await installAndRelaunch().catch((error: unknown) => error as UpdaterError);
    expect(second).toBeInstanceOf(UpdaterError);
    expect(second?.kind).toBe("unknown");
    expect(second?.attempts).toBe(0);
    expect(second?.message).toBe("Une mise à jour est déjà en cours.");
    await vi.runAllTimersAsync();
    await first;
    expect(calls("plugin:updater|download")).toHaveLength(2);
    // The flag is cleared, also after a failure.
    scriptDownloads(["status: 404"]);
    expect((await install())?.message).toBe("status: 404");
    expect(await install()).not.toBeNull();
    expect(calls("plugin:updater|download")).toHaveLength(4);
  });

  it("reports the download's progress, then the install", async () => {
    scriptDownloads(
      [null],
      [{ event: "Started", data: { contentLength: 1000 } }, { event: "Progress", data: { chunkLength: 400 } }, { event: "Progress", data: { chunkLength: 600 } }, { event: "Finished" }],
    );
    const reports: UpdateProgress[] = [];
    await install(undefined, (report) => reports.push(report));
    expect(reports).toEqual([
      { phase: "downloading", downloadedBytes: 0, totalBytes: 1000 },
      { phase: "downloading", downloadedBytes: 400, totalBytes: 1000 },
      { phase: "downloading", downloadedBytes: 1000, totalBytes: 1000 },
      { phase: "installing", downloadedBytes: 1000, totalBytes: 1000 },
      { phase: "installing", downloadedBytes: 0, totalBytes: null },
    ]);
  });

  it("starts each attempt's count afresh, the size unknown", async () => {
    let round = 0;
    bridge.desktop.answer("plugin:updater|download", ({ onEvent }) => {
      deliverToChannel(onEvent, { event: "Started", data: { contentLength: null } });
      deliverToChannel(onEvent, { event: "Progress", data: { chunkLength: 250 } });
      if (round++ === 0) throw new Error("connection reset");
      return null;
    });
    const reports: UpdateProgress[] = [];
    await install(undefined, (report) => reports.push(report));
    expect(reports.filter((r) => r.phase === "downloading")).toEqual([
      { phase: "downloading", downloadedBytes: 0, totalBytes: null },
      { phase: "downloading", downloadedBytes: 250, totalBytes: null },
      { phase: "downloading", downloadedBytes: 0, totalBytes: null },
      { phase: "downloading", downloadedBytes: 250, totalBytes: null },
    ]);
  });
});
