import { act, createElement } from "react";
import { afterEach, expect, it, vi } from "vitest";

import { createGenerationStore, useGenerationStore } from "../../data/generationStore";
import type { GenerationTracker } from "../../recording/autoSynthesisRunner";
import { mountTestRoot, unmountTestRoot } from "./support/testRoot";

const trackers = vi.hoisted(() => [] as unknown[]);
vi.mock("../../recording/autoSynthesisRunner", async (original) => {
  const real = await original<typeof import("../../recording/autoSynthesisRunner")>();
  return {
    ...real,
    setGenerationTracker: (next: unknown) => {
      trackers.push(next);
      real.setGenerationTracker(next as GenerationTracker | null);
    },
  };
});

type Step = ["add", string] | ["complete", string] | ["remove", string];

// Each summary seen finishing is confirmed once, whoever saw it first.
it.each<[string, Step[], number]>([
  [
    "a generation that completes",
    [
      ["add", "m1"],
      ["complete", "m1"],
    ],
    1,
  ],
  [
    "seen completing by the detail and then by the meetings page",
    [
      ["add", "m1"],
      ["complete", "m1"],
      ["remove", "m1"],
      ["complete", "m1"],
    ],
    1,
  ],
  ["a summary the page did not ask for, seen by the meetings page", [["complete", "m1"]], 1],
  [
    "two meetings",
    [
      ["add", "m1"],
      ["add", "m2"],
      ["complete", "m2"],
      ["complete", "m1"],
    ],
    2,
  ],
  [
    "the same meeting generated again",
    [
      ["add", "m1"],
      ["complete", "m1"],
      ["remove", "m1"],
      ["add", "m1"],
      ["complete", "m1"],
    ],
    2,
  ],
  ["a generation still running", [["add", "m1"]], 0],
  [
    "a generation dropped on an error",
    [
      ["add", "m1"],
      ["remove", "m1"],
    ],
    0,
  ],
])("summary confirmations: %s", (_, steps, wanted) => {
  const store = createGenerationStore(() => 1_000);
  for (const [action, id] of steps) {
    if (action === "add") store.getState().addGeneration(id, "Point");
    else if (action === "complete") store.getState().markCompleted(id);
    else store.getState().removeGeneration(id);
  }
  expect(store.getState().confirmations).toBe(wanted);
});

afterEach(() => {
  useGenerationStore.setState({ generations: {}, confirmations: 0, confirmed: {} });
});

it("the frame hands the automatic summary a tracker that writes into the detail's generations, and takes it back when it goes", async () => {
  const { default: RecordingSync } = await import("../../recording/RecordingSync");
  const mounted = mountTestRoot();
  act(() => mounted.root.render(createElement(RecordingSync)));
  const tracker = trackers.at(-1) as GenerationTracker;
  expect(tracker).not.toBeNull();
  tracker.addGeneration("m1", "Point budget");
  expect(useGenerationStore.getState().getActiveGeneration("m1")).toMatchObject({ meetingTitle: "Point budget", status: "processing" });
  tracker.markCompleted("m1");
  expect(useGenerationStore.getState().getActiveGeneration("m1")?.status).toBe("completed");
  expect(useGenerationStore.getState().confirmations).toBe(1);
  tracker.removeGeneration("m1");
  expect(useGenerationStore.getState().getActiveGeneration("m1")).toBeUndefined();
  unmountTestRoot(mounted);
  expect(trackers.at(-1)).toBeNull();
});
