import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { handleDeepLink, installDeepLinkSources } from "../../shell/deepLinks";
import { currentToasts, dismissToast } from "../../shell/toasts";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";

let bridge: InstalledBridge;
const navigate = vi.fn();

beforeEach(() => {
  bridge = installMockBridge();
  navigate.mockReset();
  for (const toast of currentToasts()) dismissToast(toast.id);
});
afterEach(removeMockBridge);

const warnings = () => bridge.desktop.callsOf("log_write").map((call) => call.args.message);
const stale = "Ce lien de connexion n'est plus supporté. Utilisez « Continuer avec Google » dans l'application.";

describe("handleDeepLink", () => {
  it.each([
    ["vantrel://meeting/42", true, "/meetings/42"],
    ["vantrel:meeting/42", true, "/meetings/42"],
    ["vantrel:///MEETING/42", true, "/meetings/42"],
    ["vantrel://meetings/a/b", true, "/meetings/a%2Fb"],
    ["vantrel://meeting", false, null],
    ["vantrel://meeting/", false, null],
    ["vantrel://auth", false, null],
    ["vantrel://oauth", false, null],
    ["vantrel://shared/abc", true, "/shared/abc"],
  ])("%s → handled %s, to %s", (link, handled, to) => {
    expect(handleDeepLink(link, navigate)).toBe(handled);
    if (to === null) expect(navigate).not.toHaveBeenCalled();
    else expect(navigate).toHaveBeenCalledWith(to);
  });

  it.each([
    ["vantrel://auth?token=abc", "vantrel://auth"],
    ["vantrel://auth/jwt", "vantrel://auth"],
    ["vantrel://oauth?token=abc", "vantrel://oauth"],
  ])("refuses the old sign-in link %s", async (link, kind) => {
    expect(handleDeepLink(link, navigate)).toBe(true);
    expect(navigate).toHaveBeenCalledWith("/auth", { state: { error: stale } });
    expect(currentToasts().map((t) => [t.kind, t.title, t.description])).toEqual([["error", "Lien de connexion obsolète", stale]]);
    await Promise.resolve();
    expect(warnings()).toEqual([`[deep-link] ${kind} avec JWT déprécié (SEC-03) — ignoré`]);
  });

  it.each([
    ["https://example.com/meeting/42", "[deep-link] protocole non supporté: https:"],
    ["other://meeting/42", "[deep-link] protocole non supporté: other:"],
    ["not a url", "[deep-link] URL malformée: not a url"],
    ["vantrel://nowhere/1", "[deep-link] section inconnue: nowhere"],
  ])("%s is not handled and logged", async (link, warning) => {
    expect(handleDeepLink(link, navigate)).toBe(false);
    expect(navigate).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(warnings()).toEqual([warning]);
  });
});

describe("link sources", () => {
  it("starts with the first handled link of the launch", async () => {
    bridge.desktop.answer("plugin:deep-link|get_current", () => ["vantrel://unknown/1", "vantrel://meeting/3", "vantrel://meeting/4"]);
    await installDeepLinkSources(navigate);
    expect(navigate.mock.calls).toEqual([["/meetings/3"]]);
    expect(warnings()).toEqual(["[deep-link] section inconnue: unknown"]);
  });

  it.each([[["--minimized", "vantrel://meeting/7", "vantrel://meeting/8"]], [{ args: ["--minimized", "vantrel://meeting/7", "vantrel://meeting/8"], cwd: "/home" }]])(
    "a second launch opens its first link only (%j)",
    async (payload) => {
      await installDeepLinkSources(navigate);
      bridge.desktop.emit("second-instance-launched", payload);
      expect(navigate.mock.calls).toEqual([["/meetings/7"]]);
    },
  );

  it("follows the running program's links", async () => {
    await installDeepLinkSources(navigate);
    bridge.desktop.emit("deep-link", "vantrel://meeting/9");
    expect(navigate.mock.calls).toEqual([["/meetings/9"]]);
  });

  it("logs a failed read of the launch's links and still listens", async () => {
    bridge.desktop.answer("plugin:deep-link|get_current", () => {
      throw new Error("no");
    });
    await installDeepLinkSources(navigate);
    expect(warnings()).toEqual(["[deep-link] getCurrent() échoué"]);
    expect(bridge.desktop.listening("deep-link")).toBe(1);
  });
});
