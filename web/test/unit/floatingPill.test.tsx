import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import FloatingPill from "../../recording/FloatingPill";
import { installMockBridge, removeMockBridge, type InstalledBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

let host: HTMLDivElement;
let root: Root;
let bridge: InstalledBridge;
let native: { is_recording: boolean; is_paused: boolean };
let sent: string[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("requestAnimationFrame", () => 0);
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  bridge = installMockBridge({ window: "floating" });
  native = { is_recording: false, is_paused: false };
  bridge.desktop.answer("get_status", () => native);
  bridge.desktop.answer("get_floating_pill_sounds", () => false);
  bridge.desktop.answer("get_mic_audio_level", () => 0.1);
  bridge.desktop.answer("get_system_audio_level", () => 0.1);
  bridge.desktop.answer("resize_floating_canvas", () => null);
  sent = [];
  for (const name of ["start", "pause", "resume", "stop", "cancel"]) bridge.desktop.listen("main", `floating-pill-${name}`, ({ event }) => sent.push(event));
  ({ host, root } = mountTestRoot());
});
afterEach(() => {
  unmountTestRoot({ host, root });
  removeMockBridge();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function flush(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
const pill = () => host.querySelector<HTMLElement>(".floating-pill");
const state = () => pill()?.dataset.state;
const button = (name: string) => [...host.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent === name);
const click = async (element: Element | null | undefined) => {
  if (!element) throw new Error("nothing to click");
  await act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await Promise.resolve();
  });
};
const pointAt = async () => {
  await act(async () => {
    pill()?.dispatchEvent(new PointerEvent("pointerover", { bubbles: true }));
    pill()?.dispatchEvent(new PointerEvent("pointerenter"));
    await Promise.resolve();
  });
};

async function mount(): Promise<void> {
  act(() => root.render(<FloatingPill />));
  await flush();
}

it("a click on a button inside the pill never counts as a click on the pill", async () => {
  native.is_recording = true;
  await mount();
  await flush(400);
  expect(state()).toBe("recording");
  await pointAt();
  await click(button("Pause"));
  expect(state()).toBe("paused");
  await click(button("Pause"));
  expect(state()).toBe("recording");
  expect(sent).toEqual(["floating-pill-pause", "floating-pill-resume"]);
});

it('"Revenir" shows recording even when paused; the next poll shows paused again', async () => {
  native.is_recording = true;
  native.is_paused = true;
  await mount();
  await flush(400);
  expect(state()).toBe("paused");
  await pointAt();
  await click(button("Supprimer"));
  expect(state()).toBe("confirm");
  // Locked: the poll shows nothing while the question is asked.
  await flush(2_000);
  expect(state()).toBe("confirm");
  await click(button("Revenir"));
  expect(state()).toBe("recording");
  await flush(400);
  expect(state()).toBe("paused");
  expect(sent).toEqual([]);
});

it("a click that starts ignores the poll for 900 ms, then shows the native state", async () => {
  await mount();
  await click(pill());
  expect(state()).toBe("recording");
  expect(sent).toEqual(["floating-pill-start"]);
  await flush(850);
  expect(state()).toBe("recording");
  await flush(500);
  expect(state()).toBe("idle");
  expect(bridge.desktop.calls.filter((c) => /_record$/.test(c.cmd))).toEqual([]);
});

it("the confirmed deletion shows cancelled for 1,100 ms, then idle", async () => {
  native.is_recording = true;
  await mount();
  await flush(400);
  await pointAt();
  await click(button("Supprimer"));
  await click(button("Confirmer la suppression"));
  expect(state()).toBe("cancelled");
  await flush(1_050);
  expect(state()).toBe("cancelled");
  await flush(100);
  expect(state()).toBe("idle");
  expect(sent).toEqual(["floating-pill-cancel"]);
});

it("a shortcut key KeyQ shows Q in the tooltip after 1,050 ms over the idle pill", async () => {
  bridge.desktop.answer("get_desktop_preferences", () => ({ recording_shortcut_key: "KeyQ" }));
  await mount();
  await pointAt();
  await flush(1_000);
  expect(host.querySelector("[role=tooltip]")).toBeNull();
  await flush(60);
  const keys = [...(host.querySelector("[role=tooltip]")?.querySelectorAll("kbd") ?? [])].map((k) => k.textContent);
  expect(keys).toEqual(["Ctrl", "⇧", "Q"]);
});
