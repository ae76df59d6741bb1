import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { ServerEvent } from "../../shell/serverEvents";
import { mountTestRoot, unmountTestRoot, type TestRoot } from "./support/testRoot";

const listeners: ((event: ServerEvent) => void)[] = [];
vi.mock("../../shell/useServerEvents", () => ({
  useServerEvents: (handler: (event: ServerEvent) => void) => {
    listeners.push(handler);
  },
}));

const { BADGE_REFRESH_MS, notifyShareInboxChanged, useShareUnreadBadge } = await import("../../data");

let mounted: TestRoot;
beforeEach(() => {
  vi.useFakeTimers();
  listeners.length = 0;
  mounted = mountTestRoot();
});
afterEach(() => {
  unmountTestRoot(mounted);
  vi.useRealTimers();
});

type Reply = { has_unread?: boolean; unread_count?: number }[];

function show(service: { listConversations: () => Promise<Reply> }, enabled = true) {
  function Badge() {
    const { unreadTotal } = useShareUnreadBadge(enabled, service as never);
    return <span>{unreadTotal}</span>;
  }
  act(() => mounted.root.render(<Badge />));
  return () => mounted.host.textContent;
}

const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));

it("reads on mount, on the window event, on the message events and every 45 s", async () => {
  const calls = vi.fn<() => Promise<Reply>>().mockResolvedValue([{ has_unread: true }, { unread_count: 2 }]);
  const shown = show({ listConversations: calls });
  await settle();
  expect(calls).toHaveBeenCalledTimes(1);
  expect(shown()).toBe("3");
  notifyShareInboxChanged();
  await settle();
  expect(calls).toHaveBeenCalledTimes(2);
  act(() => listeners.at(-1)?.({ type: "message.created" }));
  await settle();
  act(() => listeners.at(-1)?.({ type: "folder.updated" }));
  await settle();
  expect(calls).toHaveBeenCalledTimes(3);
  await act(async () => vi.advanceTimersByTimeAsync(BADGE_REFRESH_MS));
  expect(calls).toHaveBeenCalledTimes(4);
});

it("drops a refresh asked while one runs, and keeps the total when a read fails", async () => {
  let finish: (reply: Reply) => void = () => undefined;
  const calls = vi
    .fn<() => Promise<Reply>>()
    .mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)))
    .mockRejectedValueOnce(new Error("panne"));
  const shown = show({ listConversations: calls });
  await settle();
  notifyShareInboxChanged();
  notifyShareInboxChanged();
  await settle();
  expect(calls).toHaveBeenCalledTimes(1);
  await act(async () => {
    finish([{ unread_count: 120 }]);
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(shown()).toBe("120");
  notifyShareInboxChanged();
  await settle();
  expect(calls).toHaveBeenCalledTimes(2);
  expect(shown()).toBe("120");
});

it("reads nothing when disabled", async () => {
  const calls = vi.fn<() => Promise<Reply>>().mockResolvedValue([]);
  show({ listConversations: calls }, false);
  await settle();
  notifyShareInboxChanged();
  await settle();
  expect(calls).not.toHaveBeenCalled();
});
