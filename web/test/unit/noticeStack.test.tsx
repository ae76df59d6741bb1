import { act, useSyncExternalStore } from "react";
import { afterEach, beforeEach, expect, it, vi, type MockInstance } from "vitest";

import { chooseNotices, NOTICE_PRIORITY, type MeasuredNotice } from "../../frame/noticeChoice";
import NoticeStack, { type NoticeSlot } from "../../frame/NoticeStack";
import { noticeTexts } from "../../frame/texts";
import { mountTestRoot, unmountTestRoot, type Root } from "./support/testRoot";

const slot = (id: keyof typeof NOTICE_PRIORITY, height: number): MeasuredNotice => ({ id, priority: NOTICE_PRIORITY[id], height });

it("holds the stack's ranks", () => {
  expect(NOTICE_PRIORITY).toEqual({ recording: 0, offline: 5, "disk-health": 8, "mic-error": 10, update: 20 });
});

it.each([
  ["offline, update and mic-error drawn", [slot("update", 40), slot("offline", 40), slot("mic-error", 52)], false, ["offline", "mic-error"], 1],
  ["the same, expanded", [slot("update", 40), slot("offline", 40), slot("mic-error", 52)], true, ["offline", "mic-error", "update"], 1],
  ["zero-height slots skipped", [slot("recording", 0), slot("update", 40), slot("offline", 0), slot("mic-error", 30)], false, ["mic-error", "update"], 0],
  ["all five drawn", [slot("update", 1), slot("mic-error", 1), slot("disk-health", 1), slot("offline", 1), slot("recording", 1)], false, ["recording", "offline"], 3],
  ["nothing drawn", [slot("recording", 0), slot("offline", 0)], false, [], 0],
  ["one drawn", [slot("update", 0.5)], false, ["update"], 0],
  [
    "equal ranks keep the given order",
    [
      { id: "b", priority: 3, height: 9 },
      { id: "a", priority: 3, height: 9 },
      { id: "c", priority: 1, height: 9 },
    ],
    false,
    ["c", "b"],
    1,
  ],
])("%s", (_, notices, expanded, visible, hidden) => {
  expect(chooseNotices(notices, expanded)).toEqual({ visible, hidden });
});

it.each([
  [1, "1 autre notification"],
  [2, "2 autres notifications"],
  [3, "3 autres notifications"],
])("%i hidden reads %s", (n, text) => {
  expect(noticeTexts.othersHidden(n)).toBe(text);
});

it.each([
  [1, "1 échange consultable hors ligne"],
  [2, "2 échanges consultables hors ligne"],
  [12, "12 échanges consultables hors ligne"],
])("%i readable meetings read %s", (n, text) => {
  expect(noticeTexts.offlineReadable(n)).toBe(text);
});

// The component: each banner's height is its data-height, as the browser
// would measure it.
let host: HTMLDivElement;
let root: Root;
let measure: MockInstance<() => DOMRect>;
beforeEach(() => {
  mic.shown = true;
  measure = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const banner = this.firstElementChild;
    const height = banner instanceof HTMLElement ? Number(banner.dataset.height ?? 0) : 0;
    return { x: 0, y: 0, top: 0, left: 0, right: 800, bottom: height, width: 800, height, toJSON: () => ({}) };
  });
  ({ host, root } = mountTestRoot());
});
afterEach(() => {
  unmountTestRoot({ host, root });
});

const nextFrame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
const shownSlots = () => [...host.querySelectorAll<HTMLElement>("[data-notice-slot]")].filter((each) => each.getAttribute("aria-hidden") !== "true").map((each) => each.dataset.noticeSlot);
const moreRow = () => host.querySelector<HTMLButtonElement>(".notice-stack__more");

const banner = (text: string, height: number) => (
  <div data-height={height} role="status">
    {text}
  </div>
);

// A banner that draws itself or not, without the stack's slots changing.
const mic = { shown: true, listeners: new Set<() => void>() };
function showMic(shown: boolean) {
  mic.shown = shown;
  for (const listener of mic.listeners) listener();
}
const watchMic = (listener: () => void) => {
  mic.listeners.add(listener);
  return () => mic.listeners.delete(listener);
};
function MicBanner() {
  const shown = useSyncExternalStore(watchMic, () => mic.shown);
  return shown ? banner("Micro", 48) : null;
}

const slots: NoticeSlot[] = [
  { id: "update", priority: NOTICE_PRIORITY.update, element: banner("Mise à jour", 40) },
  { id: "recording", priority: NOTICE_PRIORITY.recording, element: null },
  { id: "mic-error", priority: NOTICE_PRIORITY["mic-error"], element: <MicBanner /> },
  { id: "offline", priority: NOTICE_PRIORITY.offline, element: banner("Hors ligne", 40) },
];

it("shows the two most urgent drawn banners, offers the others and hides them again", async () => {
  act(() => root.render(<NoticeStack slots={slots} />));
  await nextFrame();
  expect(shownSlots()).toEqual(["offline", "mic-error"]);
  expect(moreRow()?.textContent).toBe("1 autre notification");
  expect(moreRow()?.getAttribute("aria-expanded")).toBe("false");
  // The hidden banner stays measured but is out of reach.
  expect(["update", "offline"].map((id) => host.querySelector(`[data-notice-slot="${id}"]`)?.hasAttribute("inert"))).toEqual([true, false]);

  act(() => moreRow()?.click());
  expect(shownSlots()).toEqual(["offline", "mic-error", "update"]);
  expect(moreRow()?.textContent).toBe("Masquer les notifications");

  act(() => moreRow()?.click());
  expect(shownSlots()).toEqual(["offline", "mic-error"]);
  expect(moreRow()?.textContent).toBe("1 autre notification");
});

it("a banner that stops drawing itself frees its place on the next frame", async () => {
  act(() => root.render(<NoticeStack slots={slots} />));
  await nextFrame();
  act(() => showMic(false));
  await nextFrame();
  expect(shownSlots()).toEqual(["offline", "update"]);
  expect(moreRow()).toBeNull();

  act(() => showMic(true));
  await nextFrame();
  expect(shownSlots()).toEqual(["offline", "mic-error"]);
  expect(moreRow()?.textContent).toBe("1 autre notification");
});

it("measures again when the window is resized", async () => {
  act(() => root.render(<NoticeStack slots={slots} />));
  await nextFrame();
  expect(shownSlots()).toEqual(["offline", "mic-error"]);
  // The offline banner folds to nothing (as a narrower window may make it) without any change in the page's tree.
  measure.mockImplementation(function (this: HTMLElement) {
    const inner = this.firstElementChild;
    const height = inner instanceof HTMLElement && inner.textContent !== "Hors ligne" ? Number(inner.dataset.height ?? 0) : 0;
    return { x: 0, y: 0, top: 0, left: 0, right: 800, bottom: height, width: 800, height, toJSON: () => ({}) };
  });
  await nextFrame();
  expect(shownSlots()).toEqual(["offline", "mic-error"]);
  window.dispatchEvent(new Event("resize"));
  await nextFrame();
  expect(shownSlots()).toEqual(["mic-error", "update"]);
});
