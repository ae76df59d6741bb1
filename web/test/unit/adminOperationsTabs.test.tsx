import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import LogsTab from "../../admin/operations/LogsTab";
import ProvidersHealthTab from "../../admin/operations/ProvidersHealthTab";
import type { LogsReply } from "../../admin/operations/operations";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, settle, showAt, type Shown } from "./support/adminFake";
import { refused } from "./support/refusals";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shown: Shown | null = null;
beforeEach(() => installMockBridge());
afterEach(() => {
  shown?.unmount();
  shown = null;
  vi.useRealTimers();
  removeMockBridge();
});
const host = () => {
  if (!shown) throw new Error("not shown");
  return shown.host;
};
const queryOf = (path: unknown) => Object.fromEntries(new URL(String(path), "https://x").searchParams);

describe("the live log", () => {
  const reply: LogsReply = {
    logs: [
      { timestamp: "2026-12-16T10:00:00Z", level: "ERROR", logger: "app.services.audio.upload", message: `<b>${"m".repeat(130)}</b>`, exception: "Traceback <script>", route: "-", user_id: "-" },
      { timestamp: "2026-12-16T10:00:01Z", level: "NOISE", logger: "root", message: "court", route: "-", user_id: "-" },
    ],
    stats: { total: 300, counts: { WARNING: 1, ERROR: 2 }, alerts_total: 9 },
  };

  it("a refused first read shows the detail", async () => {
    shown = await showAt(<LogsTab service={fakeAdminService([], { logs: () => refused(500, { detail: "Logs indisponibles" }) }).service} />, "/admin");
    expect(host().textContent).toContain("Logs indisponibles");
  });

  it("lines show the short logger, the cut message, and unfold their texts as text", async () => {
    shown = await showAt(<LogsTab service={fakeAdminService([], { logs: () => Promise.resolve(reply) }).service} />, "/admin");
    const lines = [...host().querySelectorAll(".admin-log")];
    expect(lines[0]?.querySelector(".admin-log__logger")?.textContent).toBe("audio.upload");
    expect(lines[0]?.querySelector(".admin-log__message")?.textContent).toBe(`<b>${"m".repeat(117)}...`);
    expect(lines[1]?.className).toContain("admin-log--info");
    expect(host().textContent).toContain("300 logs en mémoire");
    expect(host().textContent).toContain("3 alertes (9 historisées)");
    expect(host().textContent).toContain("ERROR (2)");
    await click(lines[0]?.querySelector("button") ?? host());
    expect(host().querySelector("pre")?.textContent).toBe("Traceback <script>");
    expect(host().querySelector("b, script")).toBeNull();
  });

  it("alerts only while DEBUG is chosen asks WARNING with alerts_only", async () => {
    const fake = fakeAdminService([], { logs: () => Promise.resolve(reply) });
    shown = await showAt(<LogsTab service={fake.service} />, "/admin");
    await click(buttonNamed(host(), "DEBUG"));
    expect(queryOf(fake.named("logs").at(-1)?.args[0]).level).toBe("DEBUG");
    await click(host().querySelector('input[type="checkbox"]') ?? host());
    expect(queryOf(fake.named("logs").at(-1)?.args[0])).toEqual({ limit: "300", level: "WARNING", alerts_only: "true" });
  });

  it("an unfolded line stays unfolded with its own text when a read brings newer lines above it", async () => {
    const older = { timestamp: "2026-12-16T10:00:00Z", level: "INFO", logger: "app.a", message: "ancienne", route: "/r1", user_id: "-" };
    const newer = { timestamp: "2026-12-16T10:00:05Z", level: "INFO", logger: "app.a", message: "nouvelle", route: "/r2", user_id: "-" };
    let answer: LogsReply = { logs: [older] };
    const fake = fakeAdminService([], { logs: () => Promise.resolve(answer) });
    shown = await showAt(<LogsTab service={fake.service} />, "/admin");
    await click(host().querySelector(".admin-log button") ?? host());
    answer = { logs: [newer, older] };
    await click(buttonNamed(host(), "Rafraîchir"));
    await settle();
    const lines = [...host().querySelectorAll(".admin-log")];
    expect(lines.map((line) => line.querySelector(".admin-log__details") !== null)).toEqual([false, true]);
    expect(lines[1]?.querySelector(".admin-log__details")?.textContent).toContain("/r1");
  });

  it("reads again every 10 s while live, and not once paused", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const fake = fakeAdminService([], { logs: () => Promise.resolve(reply) });
    shown = await showAt(<LogsTab service={fake.service} />, "/admin");
    const first = fake.named("logs").length;
    await act(async () => {
      vi.advanceTimersByTime(20_000);
      await Promise.resolve();
    });
    expect(fake.named("logs").length).toBe(first + 2);
    await click(buttonNamed(host(), "Live"));
    await act(async () => {
      vi.advanceTimersByTime(30_000);
      await Promise.resolve();
    });
    await settle();
    expect(fake.named("logs").length).toBe(first + 2);
  });
});

describe("the providers' health", () => {
  it("a provider without traffic shows — and a missing key says so", async () => {
    const fake = fakeAdminService([], {
      providersHealth: () =>
        Promise.resolve({
          window_minutes: 60,
          cross_provider_fallbacks: 2,
          providers: [{ id: "voxtral", name: "Voxtral", status: "weird", error_rate_pct: null, errors: 1, successes: 0, total: 1, available: false, top_error_codes: [{ code: "E42", count: 3 }] }],
        }),
    });
    shown = await showAt(<ProvidersHealthTab service={fake.service} />, "/admin");
    const card = host().querySelector(".admin-provider");
    expect(card?.querySelector(".admin-figure__value")?.textContent).toBe("— erreurs");
    expect(card?.textContent).toContain("OK");
    expect(card?.textContent).toContain("1 erreur · 0 succès · 1 total");
    expect(card?.textContent).toContain("is_provider_available=false");
    expect(card?.textContent).toContain("E42 3×");
    expect(host().textContent).toContain("Fallbacks cross-provider sur 60 min : 2");
    expect(fake.named("providersHealth")[0]?.args).toEqual([60]);
  });

  it("a failed read shows Impossible de charger with the detail", async () => {
    shown = await showAt(<ProvidersHealthTab service={fakeAdminService([], { providersHealth: () => Promise.reject(new Error("Erreur réseau")) }).service} />, "/admin");
    expect(host().querySelector('[role="alert"]')?.textContent).toBe("Impossible de charger Erreur réseau");
  });
});
