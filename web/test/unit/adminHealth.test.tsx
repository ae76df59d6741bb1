import { afterEach, beforeEach, expect, it } from "vitest";

import HealthTab from "../../admin/operations/HealthTab";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { buttonNamed, click, fakeAdminService, showAt, type Shown } from "./support/adminFake";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shown: Shown | null = null;
beforeEach(() => installMockBridge());
afterEach(() => {
  shown?.unmount();
  shown = null;
  removeMockBridge();
});
const host = () => {
  if (!shown) throw new Error("not shown");
  return shown.host;
};

const smoke = {
  overall_status: "warning",
  score: 80,
  suite: "smoke",
  duration_ms: 120,
  started_at: "2026-12-16T10:00:00",
  counts: { ok: 3, warning: 1, error: 0 },
  checks: [
    { name: "postgres", category: "database", status: "ok", latency_ms: 4, message: "<i>up</i>", details: { pool: 5 } },
    { name: "", category: "mystery", status: "warning", latency_ms: 9, message: "lent" },
    { name: "redis", status: "ok", latency_ms: 1, message: "ok" },
  ],
};

it("runs smoke and unit tests on opening, groups the checks, and keeps the previous result on a reply without checks", async () => {
  let reply: unknown = smoke;
  const fake = fakeAdminService([], {
    runHealth: () => Promise.resolve(reply),
    runUnitTests: () =>
      Promise.resolve({
        tests: [
          { name: "audio_validation", status: "passed", duration_ms: 1.234 },
          { name: "taxonomy", status: "failed", duration_ms: 2, error: "assert 1 == 2" },
        ],
        passed: 1,
        total: 2,
        all_passed: false,
      }),
  });
  shown = await showAt(<HealthTab service={fake.service} />, "/admin");
  expect(fake.named("runHealth")[0]?.args).toEqual(["smoke"]);
  expect(fake.named("runUnitTests")).toHaveLength(1);
  const text = () => host().textContent;
  expect(text()).toContain("80/100");
  expect(text()).toContain("Base de données (1)");
  expect(text()).toContain("Système (2)");
  expect(text()).toContain("Check sans nom");
  expect(text()).toContain("<i>up</i>");
  expect(host().querySelector("i")).toBeNull();
  expect(text()).toContain("1/2 OK");
  expect(text()).toContain("1.23 ms");
  expect(host().querySelector(".admin-health__fail pre")?.textContent).toBe("assert 1 == 2");

  reply = { overall_status: "ok" };
  await click(buttonNamed(host(), "Test complet"));
  expect(fake.named("runHealth")[1]?.args).toEqual(["full"]);
  expect(host().querySelector('[role="alert"]')?.textContent).toBe("Erreur lors de l'exécution : Réponse invalide du serveur");
  expect(text()).toContain("80/100");
  expect(text()).not.toContain("Historique récent");

  reply = { ...smoke, score: 95, suite: "full" };
  await click(buttonNamed(host(), "Test complet"));
  expect(text()).toContain("95/100");
  expect(text()).toContain("Historique récent");
});

it("a unit-test reply without its list is refused", async () => {
  shown = await showAt(<HealthTab service={fakeAdminService([], { runUnitTests: () => Promise.resolve({ passed: 3 }) }).service} />, "/admin");
  expect(host().textContent).toContain("Réponse invalide du serveur");
});
