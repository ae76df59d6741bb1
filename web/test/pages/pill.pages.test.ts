// The floating pill's page beside the main one, both on one test desktop:
// its clicks reach the main page as the pill's events, its canvas requests
// (78 × 56, then 228 × 152, at most one a frame), its status poll against a
// slow native status (one get_status in flight against 2 s answers), the
// transient states after "Terminer et envoyer", and its tones.

import { expect, it } from "vitest";

import type { MockDesktop } from "../mock-bridge/desktop";
import { newContext, watch, type Opened } from "./harness";
import { pageSuite } from "./suite";

const pages = pageSuite();

const RECORDING_COMMANDS = ["start_record", "stop_record", "cancel_record", "pause_record", "resume_record"];
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface Native {
  recording: boolean;
  paused: boolean;
  sounds: boolean;
  statusDelayMs: number;
}

// What the pill's page counts: each resize with the animation frame it was
// sent in, each oscillator started, each audio context made with the states
// it went through, and the heard events on the main page.
function counters(): void {
  if (location.hash.replace(/^#\/?/, "") !== "floating") {
    (window as unknown as { heard: unknown[] }).heard = [];
    return;
  }
  const seen = { frames: 0, resizes: [] as { frame: number; width: number; height: number }[], oscillators: 0 };
  (window as unknown as { pillSeen: typeof seen }).pillSeen = seen;
  const contexts: { context: AudioContext; states: string[] }[] = [];
  (window as unknown as { pillAudio: typeof contexts }).pillAudio = contexts;
  const RealContext = window.AudioContext;
  window.AudioContext = class extends RealContext {
    constructor(options?: AudioContextOptions) {
      super(options);
      const entry = { context: this as AudioContext, states: [this.state as string] };
      contexts.push(entry);
      this.addEventListener("statechange", () => entry.states.push(this.state));
    }
  };
  let frame = -1;
  const original = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (run) =>
    original((time) => {
      if (time !== frame) {
        frame = time;
        seen.frames++;
      }
      run(time);
    });
  document.addEventListener("DOMContentLoaded", () => {
    const core = (Reflect.get(window, "__VANTREL__") as { core: { invoke(cmd: string, args?: unknown): Promise<unknown> } }).core;
    const invoke = core.invoke.bind(core);
    core.invoke = (cmd, args) => {
      if (cmd === "resize_floating_canvas") {
        const size = args as { width: number; height: number };
        seen.resizes.push({ frame: seen.frames, width: size.width, height: size.height });
      }
      return invoke(cmd, args);
    };
  });
  OscillatorNode.prototype.start = function (this: OscillatorNode, when?: number) {
    seen.oscillators++;
    AudioScheduledSourceNode.prototype.start.call(this, when);
  };
}

function script(desktop: MockDesktop, native: Native) {
  desktop.answer("get_status", async () => {
    if (native.statusDelayMs) await sleep(native.statusDelayMs);
    return { is_recording: native.recording, is_paused: native.paused, queue_len: 0 };
  });
  desktop.answer("get_mic_audio_level", () => 0.2 + Math.random() * 0.1);
  desktop.answer("get_system_audio_level", () => Math.random() * 0.1);
  desktop.answer("resize_floating_canvas", () => null);
  desktop.answer("get_floating_pill_sounds", () => native.sounds);
}

async function openBoth(overrides: Partial<Native> = {}, address = "/#floating") {
  const native: Native = { recording: false, paused: false, sounds: true, statusDelayMs: 0, ...overrides };
  const { context, desktop } = await newContext(pages.world());
  script(desktop, native);
  await context.addInitScript(counters);
  // Checked in this order after the test (the first check closes the shared context).
  const pillPage = await context.newPage();
  const pill = pages.adopt(await watch(pillPage, context, desktop), true);
  const main = pages.adopt(await watch(await context.newPage(), context, desktop));
  await main.page.goto(pages.world().assetsUrl + "/");
  await main.page.getByRole("heading", { level: 1 }).waitFor();
  await main.page.evaluate(() =>
    (Reflect.get(window, "__VANTREL__") as { event: { listen(n: string, h: (e: { event: string; payload: unknown }) => void): Promise<unknown> } }).event.listen("floating-pill-start", (event) =>
      (window as unknown as { heard: unknown[] }).heard.push([event.event, event.payload]),
    ),
  );
  await pillPage.setViewportSize({ width: 228, height: 152 });
  await pill.page.goto(pages.world().assetsUrl + address);
  await pill.page.locator(".floating-pill").waitFor();
  return { native, desktop, main, pill };
}

const pillState = (pill: Opened) => pill.page.locator(".floating-pill").getAttribute("data-state");
const seen = (pill: Opened) =>
  pill.page.evaluate(() => (window as unknown as { pillSeen: { frames: number; resizes: { frame: number; width: number; height: number }[]; oscillators: number } }).pillSeen);
const pillAudio = (pill: Opened) =>
  pill.page.evaluate(() => (window as unknown as { pillAudio: { context: AudioContext; states: string[] }[] }).pillAudio.map((entry) => ({ state: entry.context.state, states: entry.states })));
const pillCalls = (desktop: MockDesktop) => desktop.calls.filter((call) => call.window === "floating");

function oncePerFrame(resizes: { frame: number }[]): boolean {
  return new Set(resizes.map((r) => r.frame)).size === resizes.length;
}

it("a click on the pill's start reaches the main page as floating-pill-start; the pill calls no recording command", async () => {
  const { desktop, main, pill } = await openBoth();
  await expect.poll(() => desktop.callsOf("get_status").some((call) => call.window === "floating")).toBe(true);
  await pill.page.locator(".floating-pill").click();
  await expect.poll(() => main.page.evaluate(() => (window as unknown as { heard: unknown[] }).heard)).toEqual([["floating-pill-start", null]]);
  expect(await pillState(pill)).toBe("recording");
  expect(
    pillCalls(desktop)
      .filter((call) => call.cmd === "plugin:event|emit")
      .map((call) => call.args),
  ).toEqual([{ event: "floating-pill-start", payload: null }]);
  expect(pillCalls(desktop).filter((call) => RECORDING_COMMANDS.includes(call.cmd))).toEqual([]);
});

it("the canvas goes 78 × 56, then 228 × 152 under the pointer, never more than one resize a frame", async () => {
  const { pill } = await openBoth();
  await expect.poll(async () => (await seen(pill)).resizes.length).toBeGreaterThan(0);
  expect((await seen(pill)).resizes[0]).toMatchObject({ width: 78, height: 56 });
  const box = await pill.page.locator(".floating-pill").boundingBox();
  if (!box) throw new Error("no pill");
  // In and out many times, each move a layout change.
  for (let i = 0; i < 3; i++) {
    await pill.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await pill.page.mouse.move(2, 2);
  }
  await pill.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await expect.poll(async () => (await seen(pill)).resizes.at(-1)).toMatchObject({ width: 228, height: 152 });
  const { resizes } = await seen(pill);
  expect(resizes.map((r) => [r.width, r.height]).slice(0, 2)).toEqual([
    [78, 56],
    [228, 152],
  ]);
  expect(oncePerFrame(resizes)).toBe(true);
}, 60_000);

// The window the program opens where the screen does not composite: the
// capsule's own size in each state, opaque, and no tooltip it has no room for.
it("a capsule window asks the capsule's own size, 50 × 8 idle and the island's under the pointer, and shows no tooltip", async () => {
  const { pill } = await openBoth({}, "/index.html?pill=capsule#floating");
  await expect.poll(async () => (await seen(pill)).resizes.length).toBeGreaterThan(0);
  expect((await seen(pill)).resizes[0]).toMatchObject({ width: 50, height: 8 });
  const look = await pill.page.evaluate(() => [...document.documentElement.classList].sort());
  expect(look).toEqual(["floating-pill-capsule", "floating-pill-opaque", "floating-pill-window"]);
  const capsule = pill.page.locator(".floating-pill");
  const idle = await capsule.boundingBox();
  expect(idle).toMatchObject({ x: 0, width: 50, height: 8 });
  if (!idle) throw new Error("no pill");
  await pill.page.mouse.move(idle.x + idle.width / 2, idle.y + idle.height / 2);
  await expect.poll(async () => (await seen(pill)).resizes.at(-1)?.height).toBe(38);
  const over = await capsule.evaluate((element) => getComputedStyle(element).getPropertyValue("--pill-w"));
  expect((await seen(pill)).resizes.at(-1)?.width).toBe(Math.ceil(parseFloat(over)));
  // Past the tooltip's delay, nothing shows beyond the capsule.
  await pill.page.waitForTimeout(1_500);
  expect(await pill.page.getByRole("tooltip").count()).toBe(0);
}, 60_000);

it("with get_status answering in 2 s, the pill keeps one status call in flight over 10 s", async () => {
  const { desktop, pill } = await openBoth({ statusDelayMs: 2_000, recording: true });
  let inFlight = 0;
  let most = 0;
  desktop.answer("get_status", async (_args, window) => {
    if (window === "floating") most = Math.max(most, ++inFlight);
    await sleep(2_000);
    if (window === "floating") inFlight--;
    return { is_recording: true, is_paused: false };
  });
  await sleep(10_000);
  expect(most).toBe(1);
  expect(desktop.callsOf("get_status").filter((call) => call.window === "floating").length).toBeGreaterThanOrEqual(4);
  await expect.poll(() => pillState(pill)).toBe("recording");
}, 40_000);

it('"Terminer et envoyer" shows processing, then success, then the native state, whatever the main window does', async () => {
  const { desktop, pill } = await openBoth({ recording: true });
  await expect.poll(() => pillState(pill)).toBe("recording");
  await pill.page.locator(".floating-pill").hover();
  await pill.page.getByRole("button", { name: "Terminer" }).click();
  expect(await pillState(pill)).toBe("processing");
  // The native side still records: the transient states hold all the same.
  await expect.poll(() => pillState(pill), { interval: 50 }).toBe("success");
  await expect.poll(() => pillState(pill), { interval: 50 }).toBe("recording");
  expect(
    pillCalls(desktop)
      .filter((call) => call.cmd === "plugin:event|emit")
      .map((call) => call.args.event),
  ).toEqual(["floating-pill-stop"]);
  // "send" (two voices), then "success" (one).
  expect((await seen(pill)).oscillators).toBe(3);
}, 60_000);

it("with the pill's sounds off no tone plays; pill-sounds-changed true makes the next action play one", async () => {
  const { native, desktop, pill } = await openBoth({ sounds: false });
  await expect.poll(() => desktop.callsOf("get_floating_pill_sounds").length).toBe(1);
  // The main window starts the recording it was asked for.
  native.recording = true;
  await pill.page.locator(".floating-pill").click();
  expect(await pillState(pill)).toBe("recording");
  await pill.page.getByRole("button", { name: "Supprimer" }).click();
  await pill.page.getByRole("button", { name: "Confirmer la suppression" }).click();
  native.recording = false;
  await expect.poll(() => pillState(pill)).toBe("idle");
  expect((await seen(pill)).oscillators).toBe(0);
  await expect.poll(() => desktop.listening("pill-sounds-changed")).toBe(1);
  desktop.emit("pill-sounds-changed", true);
  await sleep(300);
  await pill.page.mouse.move(1, 1);
  await pill.page.locator(".floating-pill").click();
  // "launch": two voices.
  await expect.poll(async () => (await seen(pill)).oscillators).toBe(2);
}, 60_000);

it("a tone leaves no audio running in the pill's window: its context is suspended once the tone ended, and the next action resumes it and plays", async () => {
  const { native, pill } = await openBoth();
  await pill.page.locator(".floating-pill").click();
  // The main window starts the recording it was asked for.
  native.recording = true;
  expect(await pillState(pill)).toBe("recording");
  // "launch": two voices on the window's one context, which ran for them.
  await expect.poll(async () => (await seen(pill)).oscillators).toBe(2);
  await expect.poll(async () => (await pillAudio(pill)).length).toBe(1);
  await expect.poll(async () => (await pillAudio(pill))[0]?.state, { timeout: 10_000 }).toBe("suspended");
  const afterLaunch = (await pillAudio(pill))[0]?.states ?? [];
  expect(afterLaunch).toContain("running");

  // "delete": one voice, the same context running again, then suspended again.
  await pill.page.getByRole("button", { name: "Supprimer" }).click();
  await pill.page.getByRole("button", { name: "Confirmer la suppression" }).click();
  native.recording = false;
  await expect.poll(async () => (await seen(pill)).oscillators).toBe(3);
  const states = async () => (await pillAudio(pill))[0]?.states ?? [];
  await expect.poll(async () => (await states()).length, { timeout: 10_000 }).toBeGreaterThan(afterLaunch.length + 1);
  expect((await states()).slice(afterLaunch.length)).toContain("running");
  await expect.poll(async () => (await pillAudio(pill))[0]?.state, { timeout: 10_000 }).toBe("suspended");
  expect(await pillAudio(pill)).toHaveLength(1);
}, 60_000);

it("the level polling never renders the pill", async () => {
  const { desktop, pill } = await openBoth({ recording: true });
  await expect.poll(() => pillState(pill)).toBe("recording");
  await expect.poll(() => desktop.callsOf("get_mic_audio_level").length).toBeGreaterThan(5);
  const renders = () => pill.page.evaluate(() => (window as unknown as { vantrelPillRenders: number }).vantrelPillRenders);
  const before = await renders();
  const reads = desktop.callsOf("get_mic_audio_level").length;
  await sleep(1_500);
  expect(desktop.callsOf("get_mic_audio_level").length).toBeGreaterThan(reads + 10);
  expect(await renders()).toBe(before);
});
