import { expect, it, vi } from "vitest";

import { createOnlineStatus } from "../../shell/onlineStatus";

it("before a native answer the browser's events govern; after it, they no longer count", async () => {
  let native: unknown = Promise.reject(new Error("no bridge"));
  const status = createOnlineStatus(true, () => native as Promise<unknown>);
  await status.checkNow();
  status.browserSaid(false);
  expect(status.snapshot().online).toBe(false);
  status.browserSaid(true);
  native = Promise.resolve(true);
  await status.checkNow();
  status.browserSaid(false);
  expect(status.snapshot().online).toBe(true);
});

it("a native change from true to false notifies once; repeated answers notify nothing", async () => {
  const answers = [true, false, false, false, "maybe"];
  const status = createOnlineStatus(true, () => Promise.resolve(answers.shift()));
  const notified = vi.fn();
  status.subscribe(notified);
  const seen = [];
  for (let i = 0; i < 5; i++) seen.push(await status.checkNow());
  expect(seen).toEqual([true, false, false, false, false]);
  expect(notified).toHaveBeenCalledTimes(1);
});
