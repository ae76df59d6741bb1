import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";

import { AdminScopeContext, createAdminScopeCache, EMPTY_SCOPE, useOrgAdminGuard, type AdminScope, type OrgAdminGuard } from "../../shell/useOrgAdminGuard";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
afterEach(removeMockBridge);

const scope = (is_super_admin: boolean, org_ids: string[]): AdminScope => ({ is_super_admin, org_ids, entry_org_id: null });

it("reads once for two components that mount together, and caches for 60 s", async () => {
  let now = 0;
  const reader = vi.fn(() => Promise.resolve(scope(false, ["o1"])));
  const cache = createAdminScopeCache(reader, () => now);
  const seen: OrgAdminGuard[] = [];
  function Probe() {
    seen.push(useOrgAdminGuard());
    return null;
  }
  const root = createRoot(document.createElement("div"));
  await act(async () => {
    root.render(
      <AdminScopeContext.Provider value={cache}>
        <Probe />
        <Probe />
      </AdminScopeContext.Provider>,
    );
    await Promise.resolve();
  });
  expect(reader).toHaveBeenCalledTimes(1);
  const last = seen.at(-1);
  expect([last?.loading, last?.hasAnyAdminScope, last?.canAdminOrg("o1"), last?.canAdminOrg("o2")]).toEqual([false, true, true, false]);
  now = 59_999;
  await cache.read();
  expect(reader).toHaveBeenCalledTimes(1);
  now = 60_000;
  await cache.read();
  expect(reader).toHaveBeenCalledTimes(2);
  await cache.read(true);
  expect(reader).toHaveBeenCalledTimes(3);
  act(() => root.unmount());
});

it("a super administrator may administer any organisation without a scope of his own", async () => {
  const cache = createAdminScopeCache(() => Promise.resolve(scope(true, [])));
  let guard: OrgAdminGuard | undefined;
  function Probe() {
    guard = useOrgAdminGuard();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  await act(async () => {
    root.render(
      <AdminScopeContext.Provider value={cache}>
        <Probe />
      </AdminScopeContext.Provider>,
    );
    await Promise.resolve();
  });
  expect([guard?.canAdminOrg("any"), guard?.hasAnyAdminScope]).toEqual([true, false]);
  act(() => root.unmount());
});

it("a failed read logs, then caches the empty scope", async () => {
  const bridge = installMockBridge();
  const reader = vi.fn(() => Promise.reject(new Error("503")));
  const cache = createAdminScopeCache(reader);
  expect(await cache.read()).toEqual(EMPTY_SCOPE);
  expect(await cache.read()).toEqual(EMPTY_SCOPE);
  expect(reader).toHaveBeenCalledTimes(1);
  expect(bridge.desktop.callsOf("log_write").map((c) => c.args.message)).toEqual(["[useOrgAdminGuard] getAdminScope failed: Error: 503"]);
});
