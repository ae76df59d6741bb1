import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { burst, ConfirmationDialog, SaveValidation } from "../../ui/ConfirmationDialog";
import { uiSounds } from "../../ui/soundDesign";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: ReturnType<typeof createRoot>;
let frames: FrameRequestCallback[];
beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  host = document.createElement("div");
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function nextFrame(): void {
  act(() => {
    for (const callback of frames.splice(0)) callback(0);
  });
}
function later(ms: number): void {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

it("the sound and the drawing come after two animation frames", () => {
  const save = vi.spyOn(uiSounds, "save");
  act(() => root.render(<ConfirmationDialog open title="Enregistré" />));
  expect([save.mock.calls.length, host.textContent]).toEqual([0, ""]);
  nextFrame();
  expect([save.mock.calls.length, host.textContent]).toEqual([0, ""]);
  nextFrame();
  expect([save.mock.calls.length, host.textContent]).toEqual([1, "Enregistré"]);
});

it("a window that draws no frame still shows the confirmation after 3 s, once", () => {
  const save = vi.spyOn(uiSounds, "save");
  act(() => root.render(<ConfirmationDialog open title="Enregistré" />));
  later(2_999);
  expect(host.textContent).toBe("");
  later(1);
  expect([save.mock.calls.length, host.textContent]).toEqual([1, "Enregistré"]);
  nextFrame();
  nextFrame();
  expect(save).toHaveBeenCalledTimes(1);
});

it("a guarded confirmation opened twice without closing plays its sound once, hides, then calls back after its exit delay", () => {
  const remove = vi.spyOn(uiSounds, "delete");
  const closed = vi.fn();
  act(() => root.render(<ConfirmationDialog open variant="danger" title="Supprimé" onClose={closed} />));
  nextFrame();
  nextFrame();
  act(() => root.render(<ConfirmationDialog open variant="danger" title="Supprimé" onClose={() => void closed()} />));
  nextFrame();
  nextFrame();
  expect(remove).toHaveBeenCalledTimes(1);
  later(1_499);
  expect(host.querySelector('[role="status"]')).not.toBeNull();
  later(1);
  expect(host.querySelector('[role="status"]')).toBeNull();
  expect(closed).not.toHaveBeenCalled();
  later(400);
  expect(closed).toHaveBeenCalledTimes(1);
  // Still open: nothing plays again until the flag went false.
  later(5_000);
  nextFrame();
  nextFrame();
  expect([remove.mock.calls.length, closed.mock.calls.length]).toEqual([1, 1]);
  act(() => root.render(<ConfirmationDialog open={false} variant="danger" onClose={closed} />));
  act(() => root.render(<ConfirmationDialog open variant="danger" onClose={closed} />));
  nextFrame();
  nextFrame();
  expect(remove).toHaveBeenCalledTimes(2);
});

it.each([
  ["default", "save", 2_200, 0],
  ["warning", "discard", 2_000, 0],
  ["info", "save", 2_500, 500],
] as const)("the %s confirmation plays %s and calls back after %i ms and %i ms more", (variant, sound, closeDelay, exitDelay) => {
  const played = vi.spyOn(uiSounds, sound);
  const closed = vi.fn();
  act(() => root.render(<ConfirmationDialog open variant={variant} onClose={closed} />));
  nextFrame();
  nextFrame();
  expect(played).toHaveBeenCalledTimes(1);
  later(closeDelay - 1);
  expect(closed).not.toHaveBeenCalled();
  later(1 + exitDelay);
  expect(closed).toHaveBeenCalledTimes(1);
});

it("the save validation closes after 900 ms with its card, title and subtitle", () => {
  const closed = vi.fn();
  act(() => root.render(<SaveValidation open onClose={closed} />));
  nextFrame();
  nextFrame();
  expect(host.textContent).toBe("Réunion terminéeEnregistrement sauvegardé avec succès");
  expect(host.querySelectorAll(".confirm-particle")).toHaveLength(24);
  later(900);
  expect(closed).toHaveBeenCalledTimes(1);
});

it("a burst spreads its particles at even angles within the deviation, the distances and the delays", () => {
  let n = 0;
  const random = () => [0, 1, 0.5][n++ % 3] ?? 0;
  const particles = burst({ count: 24, deviation: 5, minDistance: 80, maxDistance: 140, stagger: 0.02, duration: 1.2, size: 8, mixedShapes: false }, ["#a", "#b"], random);
  expect(particles).toHaveLength(24);
  particles.forEach((particle, index) => {
    expect(Math.abs(particle.angle - index * 15)).toBeLessThanOrEqual(5);
    expect(particle.distance).toBeGreaterThanOrEqual(80);
    expect(particle.distance).toBeLessThanOrEqual(140);
    expect(particle.delay).toBeCloseTo(index * 0.02);
    expect(particle.color).toBe(index % 2 ? "#b" : "#a");
  });
  expect(burst({ count: 24, deviation: 5, minDistance: 80, maxDistance: 140, stagger: 0.02, duration: 1.2, size: 8, mixedShapes: false }, [])).toEqual([]);
});

it("frames held back past the close delay still show the confirmation for its whole delay", () => {
  const closed = vi.fn();
  act(() => root.render(<SaveValidation open onClose={closed} />));
  // A window just given back by a dialog draws its next frames late.
  later(2_000);
  expect(closed).not.toHaveBeenCalled();
  nextFrame();
  nextFrame();
  expect(host.querySelector('[role="status"]')?.textContent).toContain("Enregistrement sauvegardé avec succès");
  later(899);
  expect(host.querySelector('[role="status"]')).not.toBeNull();
  later(1);
  expect(host.querySelector('[role="status"]')).toBeNull();
  expect(closed).toHaveBeenCalledTimes(1);
});
