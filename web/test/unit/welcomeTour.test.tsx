import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import { isWelcomeTourEnabled, resetOnboarding, TOUR_ANCHOR_ATTRIBUTE, tourStorageKey } from "../../frame/useWelcomeTour";
import WelcomeTour from "../../frame/WelcomeTour";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

it.each([
  [true, { persona: "cabinet", platform_choice: "desktop" }, false, true],
  [false, { persona: "cabinet", platform_choice: "desktop" }, false, false],
  [true, { persona: null, platform_choice: "desktop" }, false, false],
  [true, { platform_choice: "desktop" }, false, false],
  [true, { persona: "cabinet", platform_choice: null }, false, false],
  [true, { persona: "cabinet", platform_choice: "webapp" }, true, false],
  [true, null, false, false],
] as const)("questionnaire completed %s, user %j, phone-wide %s: enabled %s", (completed, user, isMobile, enabled) => {
  expect(isWelcomeTourEnabled(completed, user, isMobile)).toBe(enabled);
});

it.each([
  [42, "vantrel_onboarding_completed_42"],
  ["u-7", "vantrel_onboarding_completed_u-7"],
  [null, "vantrel_onboarding_completed"],
])("user %j keeps the mark under %s", (id, key) => {
  expect(tourStorageKey(id)).toBe(key);
});

let host: HTMLDivElement;
let root: Root;
const anchors: HTMLElement[] = [];
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  ({ host, root } = mountTestRoot());
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const [top, left, width, height] = (this.dataset.box ?? "0 0 0 0").split(" ").map(Number) as [number, number, number, number];
    return { x: left, y: top, top, left, width, height, right: left + width, bottom: top + height, toJSON: () => ({}) };
  });
  window.innerWidth = 1280;
  window.innerHeight = 800;
});
afterEach(() => {
  unmountTestRoot({ host, root });
  for (const anchor of anchors.splice(0)) anchor.remove();
  vi.useRealTimers();
});

// A sidebar entry the tour points at, drawn at "top left width height".
function anchor(name: string, box: string): HTMLElement {
  const element = document.createElement("a");
  element.setAttribute(TOUR_ANCHOR_ATTRIBUTE, name);
  element.dataset.box = box;
  element.textContent = name;
  document.body.append(element);
  anchors.push(element);
  return element;
}

const draw = (userId: number | string | null, enabled = true) => act(() => root.render(<WelcomeTour userId={userId} enabled={enabled} />));
const wait = (ms: number) => {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
};
const card = () => document.querySelector<HTMLElement>('[role="dialog"]');
const title = () => card()?.querySelector("h2")?.textContent ?? null;
const button = (text: string) => [...(card()?.querySelectorAll("button") ?? [])].find((each) => each.textContent === text || each.getAttribute("aria-label") === text);
const click = (text: string) => act(() => button(text)?.click());

it("opens 800 ms after it is enabled and writes the mark at that moment", () => {
  draw(7);
  wait(799);
  expect([card(), localStorage.getItem("vantrel_onboarding_completed_7")]).toEqual([null, null]);
  wait(1);
  expect([title(), localStorage.getItem("vantrel_onboarding_completed_7")]).toEqual(["Bienvenue sur Vantrel", "true"]);
  expect(card()?.textContent).toContain("Découvrez comment transformer vos réunions en synthèses structurées en quelques clics.");
});

it.each([
  ["the mark is there: it never opens", () => localStorage.setItem("vantrel_onboarding_completed_7", "true"), true, null, "true"],
  ["the tour is not enabled: it never opens", () => undefined, false, null, null],
  ["only another user's mark is there: it opens", () => localStorage.setItem("vantrel_onboarding_completed_8", "true"), true, "Bienvenue sur Vantrel", "true"],
])("%s", (_, before, enabled, shownTitle, mark) => {
  before();
  draw(7, enabled);
  wait(10_000);
  expect([title(), localStorage.getItem("vantrel_onboarding_completed_7")]).toEqual([shownTitle, mark]);
});

it("a tour disabled or unmounted before 800 ms writes nothing; enabled again, it waits 800 ms anew", () => {
  draw(null);
  wait(500);
  draw(null, false);
  wait(1_000);
  expect([card(), localStorage.getItem("vantrel_onboarding_completed")]).toEqual([null, null]);
  draw(null);
  wait(799);
  expect(card()).toBeNull();
  wait(1);
  expect([title(), localStorage.getItem("vantrel_onboarding_completed")]).toEqual(["Bienvenue sur Vantrel", "true"]);
});

it("'Suivant' shows the next step 150 ms later and ignores a second click meanwhile; 'Terminer' ends it", () => {
  anchor("record", "100 20 200 40");
  anchor("meetings", "148 20 200 40");
  draw(7);
  wait(800);
  click("Suivant");
  click("Suivant");
  wait(149);
  expect(title()).toBe("Bienvenue sur Vantrel");
  wait(1);
  expect(title()).toBe("Enregistrez vos échanges");
  wait(1_000);
  expect(title()).toBe("Enregistrez vos échanges");
  click("Suivant");
  wait(150);
  expect(title()).toBe("Retrouvez vos réunions");
  click("Suivant");
  wait(150);
  expect([title(), button("Terminer") !== undefined, button("Suivant")]).toEqual(["Personnalisez vos synthèses", true, undefined]);
  localStorage.clear();
  click("Terminer");
  expect([card(), localStorage.getItem("vantrel_onboarding_completed_7")]).toEqual([null, "true"]);
  // Drawn again for the same user, it stays closed.
  act(() => root.unmount());
  root = createRoot(host);
  draw(7);
  wait(5_000);
  expect(card()).toBeNull();
});

it.each(["Passer", "Fermer la visite"])("'%s' closes the tour and writes the mark", (text) => {
  draw("u-1");
  wait(800);
  localStorage.clear();
  click(text);
  expect([card(), localStorage.getItem("vantrel_onboarding_completed_u-1")]).toEqual([null, "true"]);
});

const placement = () => {
  const ring = document.querySelector<HTMLElement>(".welcome-tour__ring");
  const backdrop = document.querySelector(".welcome-tour__backdrop");
  const style = card()?.style;
  return {
    ring: ring ? [ring.style.top, ring.style.left, ring.style.width, ring.style.height] : null,
    backdrop: backdrop !== null,
    card: style?.top ? [style.top, style.left] : null,
  };
};

it("outlines a present anchor and sets the card beside it; a missing one or a step without anchor is centred", () => {
  const record = anchor("record", "300 20 200 40");
  draw(7);
  wait(800);
  expect(placement()).toEqual({ ring: null, backdrop: true, card: null });
  click("Suivant");
  wait(150);
  expect(placement()).toEqual({ ring: ["296px", "16px", "208px", "48px"], backdrop: false, card: ["210px", "236px"] });
  // The anchor moves: the card follows at the next resize, and at the next scroll.
  record.dataset.box = "700 20 200 40";
  act(() => {
    window.dispatchEvent(new Event("resize"));
  });
  expect(placement().card).toEqual(["560px", "236px"]);
  record.dataset.box = "400 20 200 40";
  act(() => {
    document.dispatchEvent(new Event("scroll"));
  });
  expect(placement().card).toEqual(["310px", "236px"]);
  // No "meetings" entry on the page.
  click("Suivant");
  wait(150);
  expect([title(), placement()]).toEqual(["Retrouvez vos réunions", { ring: null, backdrop: true, card: null }]);
  click("Suivant");
  wait(150);
  expect([title(), placement()]).toEqual(["Personnalisez vos synthèses", { ring: null, backdrop: true, card: null }]);
});

it("an anchor that is not drawn counts as missing", () => {
  anchor("record", "0 0 0 0");
  draw(7);
  wait(800);
  click("Suivant");
  wait(150);
  expect([title(), placement()]).toEqual(["Enregistrez vos échanges", { ring: null, backdrop: true, card: null }]);
});

it("a storage that refuses the mark still shows the tour only once in the page", () => {
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new Error("QuotaExceededError");
  });
  draw(7);
  wait(800);
  click("Passer");
  wait(10_000);
  expect(card()).toBeNull();
});

it("resetOnboarding forgets only that user's mark, then reloads; the tour then opens again", () => {
  localStorage.setItem("vantrel_onboarding_completed_7", "true");
  localStorage.setItem("vantrel_onboarding_completed_8", "true");
  const reload = vi.fn();
  resetOnboarding(7, localStorage, reload);
  expect([localStorage.getItem("vantrel_onboarding_completed_7"), localStorage.getItem("vantrel_onboarding_completed_8"), reload.mock.calls.length]).toEqual([null, "true", 1]);
  draw(7);
  wait(800);
  expect(title()).toBe("Bienvenue sur Vantrel");
});
