import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import UpdateBanner from "../../frame/UpdateBanner";
import { updateActionLabel } from "../../frame/updateActionLabel";
import { deliverToChannel, installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

const OFFER = { rid: 3, currentVersion: "1.8.29", version: "9.9.9", date: null, notes: "\nPlus rapide\nEt plus sûr" };
const HOUR = 3_600_000;

describe("the action's text", () => {
  const downloading = (downloadedBytes: number, totalBytes: number | null) => ({ phase: "downloading" as const, downloadedBytes, totalBytes });
  it.each([
    ["at rest", { running: false, failed: false, progress: null, attempt: null }, "Mettre à jour"],
    ["after a failure", { running: false, failed: true, progress: null, attempt: null }, "Réessayer"],
    ["first attempt, nothing yet", { running: true, failed: false, progress: null, attempt: { attempt: 1, total: 5 } }, "Téléchargement…"],
    ["second attempt", { running: true, failed: false, progress: null, attempt: { attempt: 2, total: 5 } }, "Téléchargement… (réessai 2/5)"],
    ["size unknown", { running: true, failed: false, progress: downloading(4_000, null), attempt: { attempt: 3, total: 5 } }, "Téléchargement… (réessai 3/5)"],
    ["a third of a known size", { running: true, failed: false, progress: downloading(1, 3), attempt: { attempt: 1, total: 5 } }, "Téléchargement 33%"],
    ["two thirds, on a retry", { running: true, failed: false, progress: downloading(2, 3), attempt: { attempt: 2, total: 5 } }, "Téléchargement 67%"],
    ["more than announced", { running: true, failed: false, progress: downloading(1_500, 1_000), attempt: null }, "Téléchargement 100%"],
    ["installing", { running: true, failed: false, progress: { phase: "installing" as const, downloadedBytes: 9, totalBytes: 10 }, attempt: { attempt: 2, total: 5 } }, "Installation…"],
  ])("%s: %j", (_name, state, label) => {
    expect(updateActionLabel(state)).toBe(label);
  });
});

describe("UpdateBanner", () => {
  let bridge: InstalledBridge;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge = installMockBridge();
    bridge.desktop.answer("plugin:updater|check", () => OFFER);
    bridge.desktop.answer("get_available_disk_space_mb", () => 0);
    bridge.desktop.answer("plugin:updater|install", () => null);
    bridge.desktop.answer("plugin:process|restart", () => null);
    ({ host, root } = mountTestRoot());
  });
  afterEach(() => {
    unmountTestRoot({ host, root });
    vi.restoreAllMocks();
    vi.useRealTimers();
    removeMockBridge();
  });

  const mount = () => act(() => root.render(<UpdateBanner />));
  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const text = () => host.querySelector(".notice-banner__text")?.textContent ?? null;
  const button = () => host.querySelector<HTMLButtonElement>(".notice-banner-action");
  const later = () => host.querySelector<HTMLButtonElement>('button[aria-label="Plus tard"]');
  const checks = () => bridge.desktop.callsOf("plugin:updater|check").length;
  const narrow = () =>
    vi
      .spyOn(window, "matchMedia")
      .mockImplementation((query) => ({ matches: false, media: query, addEventListener: () => undefined, removeEventListener: () => undefined }) as unknown as MediaQueryList);

  it("checks 5 s after mount, then every 6 hours, and shows the offer with its notes' first line", async () => {
    mount();
    await advance(4_999);
    expect([checks(), text()]).toEqual([0, null]);
    await advance(1);
    expect([checks(), text()]).toEqual([1, "Version 9.9.9 disponible — Plus rapide"]);
    expect(button()?.textContent).toBe("Mettre à jour");
    await advance(6 * HOUR - 1);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
  });

  it("leaves the notes out on a narrow screen", async () => {
    narrow();
    mount();
    await advance(5_000);
    expect(text()).toBe("Version 9.9.9 disponible");
  });

  it.each([
    ["no offer", (): unknown => null],
    [
      "a failing check",
      () => {
        throw new Error("error sending request");
      },
    ],
  ])("shows nothing for %s", async (_name, answer) => {
    bridge.desktop.answer("plugin:updater|check", answer);
    mount();
    await advance(5_000);
    expect(host.innerHTML).toBe("");
  });

  it("shows nothing outside the desktop program, and never checks", async () => {
    removeMockBridge();
    mount();
    await advance(6 * HOUR + 5_000);
    expect([host.innerHTML, checks()]).toEqual(["", 0]);
  });

  it("'Plus tard' hides the offer until the next positive check", async () => {
    mount();
    await advance(5_000);
    act(() => later()?.click());
    expect(text()).toBeNull();
    bridge.desktop.answer("plugin:updater|check", () => null);
    await advance(6 * HOUR);
    expect(text()).toBeNull();
    bridge.desktop.answer("plugin:updater|check", () => OFFER);
    await advance(6 * HOUR);
    expect(text()).toBe("Version 9.9.9 disponible — Plus rapide");
  });

  it("follows the download and the install on its button, then shows a refused signature", async () => {
    let finish: () => void = () => undefined;
    bridge.desktop.answer("plugin:updater|download", ({ onEvent }) => {
      deliverToChannel(onEvent, { event: "Started", data: { contentLength: 2_000 } });
      deliverToChannel(onEvent, { event: "Progress", data: { chunkLength: 500 } });
      return new Promise<null>((resolve) => {
        finish = () => {
          deliverToChannel(onEvent, { event: "Finished" });
          resolve(null);
        };
      });
    });
    let refuse: () => void = () => undefined;
    bridge.desktop.answer(
      "plugin:updater|install",
      () =>
        new Promise((_, reject) => {
          refuse = () => reject(new Error("invalid update signature: no public key is given"));
        }),
    );
    mount();
    await advance(5_000);
    act(() => button()?.click());
    await advance(0);
    expect([button()?.textContent, button()?.disabled, later()]).toEqual(["Téléchargement 25%", true, null]);
    act(() => finish());
    await advance(0);
    expect(button()?.textContent).toBe("Installation…");
    act(() => refuse());
    await advance(0);
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(
      "Signature de mise à jour invalide. Réinstallez depuis le site ou contactez le support. Détail : invalid update signature: no public key is given",
    );
    expect([button()?.textContent, button()?.disabled, later() !== null]).toEqual(["Réessayer", false, true]);
    expect(bridge.desktop.callsOf("plugin:updater|download")).toHaveLength(1);
    expect(bridge.desktop.callsOf("log_write").map((c) => c.args as { level: string; message: string })).toContainEqual({
      level: "ERROR",
      message: expect.stringMatching(/^\[UpdateBanner\] Install failed: /) as unknown,
    });
  });

  it("tells the retry, then the end of the attempts", async () => {
    bridge.desktop.answer("plugin:updater|download", () => {
      throw new Error("operation timed out");
    });
    mount();
    await advance(5_000);
    act(() => button()?.click());
    await advance(0);
    expect(button()?.textContent).toBe("Téléchargement…");
    await advance(3_000);
    expect(button()?.textContent).toBe("Téléchargement… (réessai 2/5)");
    await advance(6_000 + 12_000 + 24_000);
    expect(button()?.textContent).toBe("Réessayer");
    expect(host.querySelector('[role="alert"]')?.textContent).toBe("Connexion interrompue après 5 tentative(s). Détail : operation timed out. Réessayez ou téléchargez depuis https://vantrel.app.");
  });
});
