import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A Web Audio stand-in that records what each call started.
class Param {
  events: [string, number, number][] = [];
  value = 0;
  setValueAtTime(value: number, time: number) {
    this.events.push(["set", value, time]);
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push(["linear", value, time]);
  }
  exponentialRampToValueAtTime(value: number, time: number) {
    this.events.push(["exponential", value, time]);
  }
}
class Node {
  connected: unknown[] = [];
  connect(to: unknown) {
    this.connected.push(to);
  }
}
const started: { frequency: Param; start: number; stop: number; node: { onended: (() => void) | null } }[] = [];
const stateCalls: string[] = [];
const gains: { gain: Param; connected: unknown[] }[] = [];
let contextsMade = 0;
class FakeAudioContext {
  currentTime = 10;
  state = "running";
  destination = new Node();
  constructor() {
    contextsMade++;
  }
  createOscillator() {
    const oscillator = Object.assign(new Node(), {
      type: "",
      frequency: new Param(),
      onended: null as (() => void) | null,
      start(at: number) {
        started.push({ frequency: oscillator.frequency, start: at, stop: Number.NaN, node: oscillator });
      },
      stop(at: number) {
        const last = started.at(-1);
        if (last) last.stop = at;
      },
    });
    return oscillator;
  }
  createGain() {
    const gain = Object.assign(new Node(), { gain: new Param() });
    gains.push(gain);
    return gain;
  }
  createBiquadFilter() {
    return Object.assign(new Node(), { type: "", frequency: new Param(), Q: new Param() });
  }
  resume() {
    stateCalls.push("resume");
    this.state = "running";
    return Promise.resolve();
  }
  suspend() {
    stateCalls.push("suspend");
    this.state = "suspended";
    return Promise.resolve();
  }
}

let reducedMotion = false;
beforeEach(async () => {
  started.length = 0;
  stateCalls.length = 0;
  gains.length = 0;
  contextsMade = 0;
  reducedMotion = false;
  localStorage.clear();
  vi.stubGlobal("AudioContext", FakeAudioContext);
  vi.spyOn(window, "matchMedia").mockImplementation((query: string) => ({ matches: query === "(prefers-reduced-motion: reduce)" && reducedMotion, media: query }) as MediaQueryList);
  vi.resetModules();
  sounds = await import("../../ui/soundDesign");
  ({ createPillTones } = await import("../../ui/pillTones"));
});
afterEach(() => vi.unstubAllGlobals());

let sounds: typeof import("../../ui/soundDesign");
let createPillTones: typeof import("../../ui/pillTones").createPillTones;

describe("the interface sounds' switch and reduced motion", () => {
  it.each([
    [null, false, true],
    ["true", false, true],
    ["false", false, false],
    ["yes", false, false],
    [null, true, false],
    ["true", true, false],
  ])("stored %j, reduced motion %s: a save plays %s", (stored, reduced, plays) => {
    if (stored !== null) localStorage.setItem("vantrel_sound_design_enabled", stored);
    reducedMotion = reduced;
    sounds.uiSounds.save();
    expect(started.length > 0).toBe(plays);
    expect(contextsMade).toBe(plays ? 1 : 0);
  });

  it("with nothing stored the switch is on; setting it is read at the next call", () => {
    expect(sounds.isSoundDesignEnabled()).toBe(true);
    sounds.setSoundDesignEnabled(false);
    expect(localStorage.getItem("vantrel_sound_design_enabled")).toBe("false");
    sounds.uiSounds.delete();
    expect(started).toEqual([]);
    sounds.setSoundDesignEnabled(true);
    sounds.uiSounds.delete();
    expect(started).toHaveLength(1);
  });
});

it.each([
  ["click", 0, null],
  ["toggle", 0, null],
  ["pop", 0, null],
  ["slide", 0, null],
  ["warning", 0, null],
  ["hover", 0, null],
  ["generate", 0, null],
  ["success", 1, 150],
  ["save", 1, 150],
  ["tab", 2, 600],
  ["softTab", 2, 600],
  ["softSlide", 2, 600],
  ["delete", 1, 300],
  ["discard", 2, 500],
] as const)("%s starts %i voices, the first from %j Hz", (name, voices, firstHz) => {
  sounds.uiSounds[name]();
  expect(started).toHaveLength(voices);
  expect(started[0]?.frequency.events[0]?.[1] ?? null).toBe(firstHz);
});

it("the discard's second voice is silent until 120 ms, glides 350 → 200 Hz by 220 ms and stops at 250 ms", () => {
  sounds.uiSounds.discard();
  const second = started[1];
  expect(second?.start).toBe(10);
  expect(second?.stop).toBeCloseTo(10.25);
  expect(second?.frequency.events.at(-1)).toEqual(["exponential", 200, 10 + 0.22]);
  expect(second?.frequency.events.some(([kind, value, at]) => kind === "set" && value === 350 && Math.abs(at - 10.12) < 1e-9)).toBe(true);
});

it("one audio context serves every sound; a context that cannot be made is skipped quietly", () => {
  sounds.uiSounds.save();
  sounds.uiSounds.tab();
  expect(contextsMade).toBe(1);
  vi.stubGlobal("AudioContext", function NoAudio() {
    throw new Error("no audio device");
  });
  vi.resetModules();
  return import("../../ui/soundDesign").then((fresh) => {
    expect(() => fresh.uiSounds.save()).not.toThrow();
  });
});

it("the context is suspended once the last sound playing has ended, and resumed by the next sound", () => {
  sounds.uiSounds.save();
  started[0]?.node.onended?.();
  expect(stateCalls).toEqual(["suspend"]);
  // Two voices: the context runs until both have ended.
  sounds.uiSounds.tab();
  expect(stateCalls).toEqual(["suspend", "resume"]);
  started[1]?.node.onended?.();
  expect(stateCalls).toEqual(["suspend", "resume"]);
  started[2]?.node.onended?.();
  expect(stateCalls).toEqual(["suspend", "resume", "suspend"]);
  expect(contextsMade).toBe(1);
});

describe("the pill's tones", () => {
  it("follow their own switch alone: reduced motion and the interface switch leave them be", () => {
    reducedMotion = true;
    localStorage.setItem("vantrel_sound_design_enabled", "false");
    let on = false;
    const tones = createPillTones(() => on);
    tones.play("send");
    expect(started).toEqual([]);
    expect(contextsMade).toBe(0);
    on = true;
    tones.play("send");
    expect(started.map((tone) => [tone.start, tone.stop])).toEqual([
      [10, expect.closeTo(10.19)],
      [expect.closeTo(10.09), expect.closeTo(10.34)],
    ]);
  });

  it("the delete tone glides from 210 to 130 Hz by 85 % of its 300 ms", () => {
    createPillTones(() => true).play("delete");
    expect(started[0]?.frequency.events).toEqual([
      ["set", 210, 10],
      ["exponential", 130, expect.closeTo(10.255)],
    ]);
  });

  it("each voice rises from 0.0001 to its peak and falls back to 0.0001, into one master gain of 0.85 made once", () => {
    const tones = createPillTones(() => true);
    tones.play("success");
    tones.play("launch");
    const master = gains[0];
    expect(master?.gain.value).toBe(0.85);
    expect(master?.connected).toHaveLength(1);
    expect(gains.filter((gain) => gain.connected.includes(master))).toHaveLength(3);
    expect(gains.filter((gain) => gain.gain.value === 0.85)).toHaveLength(1);
    expect(gains[1]?.gain.events).toEqual([
      ["set", 0.0001, 10],
      ["linear", 0.026, expect.closeTo(10.002)],
      ["exponential", 0.0001, expect.closeTo(10.07)],
    ]);
  });

  it("play on the page's one context: suspended once the last tone ended, resumed by the next, which plays", () => {
    const tones = createPillTones(() => true);
    sounds.uiSounds.save();
    started[0]?.node.onended?.();
    expect(stateCalls).toEqual(["suspend"]);
    // "send": two voices, the second 90 ms later; the context runs until both ended.
    tones.play("send");
    expect(stateCalls).toEqual(["suspend", "resume"]);
    started[1]?.node.onended?.();
    expect(stateCalls).toEqual(["suspend", "resume"]);
    started[2]?.node.onended?.();
    expect(stateCalls).toEqual(["suspend", "resume", "suspend"]);
    tones.play("success");
    expect(stateCalls).toEqual(["suspend", "resume", "suspend", "resume"]);
    expect(started).toHaveLength(4);
    started[3]?.node.onended?.();
    expect(stateCalls.at(-1)).toBe("suspend");
    expect(contextsMade).toBe(1);
  });

  it("a context that cannot be made is skipped quietly", () => {
    vi.stubGlobal("AudioContext", function NoAudio() {
      throw new Error("no audio device");
    });
    expect(() => createPillTones(() => true).play("launch")).not.toThrow();
    expect(started).toEqual([]);
  });
});
