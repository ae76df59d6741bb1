import { describe, expect, it, vi } from "vitest";

import { readWhileCurrent } from "../../ui/readWhileCurrent";

describe("readWhileCurrent", () => {
  it.each([
    { outcome: "reply", cleanedUp: false, replies: 1, failures: 0 },
    { outcome: "reply", cleanedUp: true, replies: 0, failures: 0 },
    { outcome: "failure", cleanedUp: false, replies: 0, failures: 1 },
    { outcome: "failure", cleanedUp: true, replies: 0, failures: 0 },
  ])("a $outcome with clean-up $cleanedUp reaches the page only while current", async ({ outcome, cleanedUp, replies, failures }) => {
    let settle: (() => void) | undefined;
    const read = new Promise<string>((resolve, reject) => {
      settle = () => (outcome === "reply" ? resolve("ok") : reject(new Error("refusé")));
    });
    const onReply = vi.fn();
    const onFailure = vi.fn();
    const cleanUp = readWhileCurrent(read, onReply, onFailure);
    if (cleanedUp) cleanUp();
    settle?.();
    await read.catch(() => undefined);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onReply).toHaveBeenCalledTimes(replies);
    expect(onFailure).toHaveBeenCalledTimes(failures);
    if (replies) expect(onReply).toHaveBeenCalledWith("ok");
  });

  it("reports a reply handler that throws as a failure", async () => {
    const onFailure = vi.fn();
    readWhileCurrent(
      Promise.resolve(1),
      () => {
        throw new Error("illisible");
      },
      onFailure,
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onFailure).toHaveBeenCalledWith(expect.objectContaining({ message: "illisible" }));
  });
});
