import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createCanvasRequester, startSerialPoll } from "../../recording/pillTiming";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("canvas requests", () => {
  it("send at most one resize a frame, with the latest size", () => {
    const frames: (() => void)[] = [];
    const sent: [number, number][] = [];
    const requester = createCanvasRequester(
      ({ width, height }) => sent.push([width, height]),
      (run) => frames.push(run),
    );
    requester.request({ width: 78, height: 56 });
    requester.request({ width: 100, height: 60 });
    requester.request({ width: 228, height: 152 });
    expect(frames).toHaveLength(1);
    frames.shift()?.();
    expect(sent).toEqual([[228, 152]]);
    requester.request({ width: 78, height: 56 });
    frames.shift()?.();
    expect(sent).toEqual([
      [228, 152],
      [78, 56],
    ]);
    expect(frames).toHaveLength(0);
  });
});

describe("a serial poll", () => {
  it.each([
    // reply time, ticks of 400 ms over 4 s: calls made
    [100, 11],
    [2_000, 2],
    [450, 6],
  ])("a read answering in %s ms makes %s reads over 4 s, never two at once", async (replyMs, reads) => {
    let inFlight = 0;
    let most = 0;
    let made = 0;
    const poll = startSerialPoll({
      everyMs: 400,
      immediately: true,
      read: async () => {
        made++;
        most = Math.max(most, ++inFlight);
        await new Promise((resolve) => setTimeout(resolve, replyMs));
        inFlight--;
        return made;
      },
      apply: () => undefined,
    });
    await vi.advanceTimersByTimeAsync(4_000);
    poll.stop();
    expect(most).toBe(1);
    expect(made).toBe(reads);
  });

  it("asks again before applying: a reply that comes back into an ignore window is dropped", async () => {
    let allowed = true;
    const applied: number[] = [];
    let n = 0;
    const poll = startSerialPoll({
      everyMs: 400,
      immediately: true,
      mayRun: () => allowed,
      read: async () => {
        const mine = ++n;
        await new Promise((resolve) => setTimeout(resolve, 100));
        return mine;
      },
      apply: (value) => applied.push(value),
    });
    allowed = false; // a click right after the read went out
    await vi.advanceTimersByTimeAsync(1_000);
    expect(applied).toEqual([]);
    allowed = true;
    await vi.advanceTimersByTimeAsync(500);
    poll.stop();
    expect(applied).toEqual([2]);
  });
});
