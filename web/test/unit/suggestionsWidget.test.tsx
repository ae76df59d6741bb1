import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { Suggestion } from "../../data";
import { catalogueMeta, DEFAULT_APP_COLOR, loadSuggestionAppMeta, lookupAppMeta } from "../../suggestions/suggestionAppMeta";
import { SuggestionDetailModalProvider, useSuggestionDetailModal, type SuggestionAnswers, type SuggestionDetailModal } from "../../suggestions/SuggestionDetailModal";
import { SuggestionsSection, type SuggestionsWidgetService } from "../../suggestions/SuggestionsSection";
import { createSuggestionsStore, useSuggestionsStore } from "../../suggestions/suggestionsStore";
import { cardApps } from "../../suggestions/cardSuggestionMarks";
import { MeetingSuggestionMarks } from "../../suggestions/MeetingSuggestionMarks";
import { analysisOver, collapsedKey, stackLayout } from "../../suggestions/suggestionsWidget";
import { badgeTotal, useSuggestionBadges } from "../../suggestions/useSuggestionBadges";
import { currentToasts } from "../../shell/toasts";
import { installMockBridge, removeMockBridge } from "../mock-bridge/install";
import { mountTestRoot, unmountTestRoot, type TestRoot } from "./support/testRoot";
import { refused } from "./support/refusals";

let mounted: TestRoot;
const storeRead = useSuggestionsStore.getState().fetchForMeeting;
beforeEach(() => {
  vi.useFakeTimers();
  installMockBridge();
  localStorage.clear();
  useSuggestionsStore.setState({ byMeeting: {}, watched: {}, fetchForMeeting: storeRead });
  // The catalogue answers nothing: the fallback table names the applications.
  void loadSuggestionAppMeta(() => Promise.resolve([]));
  mounted = mountTestRoot();
});
afterEach(() => {
  unmountTestRoot(mounted);
  vi.useRealTimers();
  removeMockBridge();
});

const settle = (ms = 0) => act(async () => vi.advanceTimersByTimeAsync(ms));

const suggestion = (id: string, fields: Partial<Suggestion> = {}): Suggestion => ({
  id,
  meeting_id: "m-1",
  app_id: "notion",
  task_type: "notion",
  description: `Créer la page ${id}`,
  payload: {},
  status: "pending",
  ...fields,
});

it.each([
  [{ status: "already_done", run_status: "completed" }, false, true],
  [{ status: "already_done", run_status: "dispatched" }, false, false],
  [{ status: "already_done", run_status: "completed" }, true, false],
  [{ status: "started", run_status: "dispatched" }, false, false],
  [null, false, false],
])("the backend's answer %j (suggestions already there: %s) ends the analysis: %s", (reply, had, over) => {
  expect(analysisOver(reply, had)).toBe(over);
});

it.each([
  [0, [], 0],
  [1, [{ rank: 1, offset: 0, scale: 1 }], 148],
  [
    3,
    [
      { rank: 1, offset: 0, scale: 1 },
      { rank: 2, offset: 10, scale: 0.96 },
    ],
    158,
  ],
])("%i pending suggestions stack as %j, %i px high", (count, cards, height) => {
  expect(stackLayout(count)).toEqual({ cards, height });
});

it.each([
  [[], [], 0],
  [["slack"], ["slack"], 0],
  [["slack", "slack", "notion"], ["slack", "notion"], 0],
  [["notion", "slack", "notion", "jira", "hubspot", "jira"], ["notion", "slack"], 2],
  [["", "jira"], ["jira"], 0],
])("a card with actions for %j draws %j and +%i", (apps, shown, more) => {
  expect(cardApps(apps.map((app_id) => ({ app_id })))).toEqual({ shown, more });
});

it("application labels: the catalogue's name and the table's colour, else the table, else the key in grey", () => {
  const catalogue = catalogueMeta([
    { id: "slack", name: "Slack Pro", enabled: true },
    { id: "trello", name: "", enabled: true, image_url: "https://connect.vantrel.app/trello.png" },
  ]);
  expect(lookupAppMeta(catalogue, "slack")).toEqual({ label: "Slack Pro", color: "#611f69", imageUrl: null });
  expect(lookupAppMeta(catalogue, "trello")).toEqual({ label: "trello", color: DEFAULT_APP_COLOR, imageUrl: "https://connect.vantrel.app/trello.png" });
  expect(lookupAppMeta(catalogue, "odoo")).toEqual({ label: "Odoo", color: "#714B67", imageUrl: null });
  expect(lookupAppMeta(null, "asana")).toEqual({ label: "asana", color: "#6B7280", imageUrl: null });
});

it("the store reads a meeting once in 30 s unless forced, never twice at once, and keeps only pending ones", async () => {
  let now = 1_000_000;
  let release: (list: Suggestion[]) => void = () => undefined;
  const read = vi.fn(() => new Promise<Suggestion[]>((resolve) => (release = resolve)));
  const store = createSuggestionsStore(read, () => now);
  const first = store.getState().fetchForMeeting("m-1");
  void store.getState().fetchForMeeting("m-1", true);
  expect(read).toHaveBeenCalledTimes(1);
  release([suggestion("a"), suggestion("b", { status: "executed" })]);
  await first;
  expect(store.getState().byMeeting["m-1"]?.items.map((s) => s.id)).toEqual(["a"]);
  now += 29_000;
  await store.getState().fetchForMeeting("m-1");
  expect(read).toHaveBeenCalledTimes(1);
  const forced = store.getState().fetchForMeeting("m-1", true);
  release([]);
  await forced;
  expect(read).toHaveBeenCalledTimes(2);
  store.getState().setForMeeting("m-2", [suggestion("c", { meeting_id: "m-2" }), suggestion("d", { meeting_id: "m-2", status: "dismissed" })]);
  store.getState().removeSuggestion("m-2", "x");
  expect(store.getState().byMeeting["m-2"]?.items.map((s) => s.id)).toEqual(["c"]);
  store.getState().removeSuggestion("m-2", "c");
  expect(store.getState().byMeeting["m-2"]?.items).toEqual([]);
  const again = store.getState().invalidate("m-2");
  release([suggestion("e", { meeting_id: "m-2" })]);
  await again;
  expect(store.getState().byMeeting["m-2"]?.items.map((s) => s.id)).toEqual(["e"]);
});

function service(list: Suggestion[], ensure: { status?: string; run_status?: string } | null): SuggestionsWidgetService & { reads: () => number } {
  const getMeetingSuggestions = vi.fn(() => Promise.resolve(list));
  return {
    getMeetingSuggestions,
    ensureMeetingSuggestions: vi.fn(() => Promise.resolve(ensure)),
    confirmSuggestion: vi.fn(() => Promise.resolve({})),
    dismissSuggestion: vi.fn(() => Promise.resolve({})),
    reads: () => getMeetingSuggestions.mock.calls.length,
  };
}

const okAnswers: SuggestionAnswers = {
  confirmSuggestion: () => Promise.resolve({}),
  dismissSuggestion: () => Promise.resolve({}),
};
const refusedAnswers: SuggestionAnswers = {
  confirmSuggestion: () => refused(401, { detail: "Jeton Notion expiré" }),
  dismissSuggestion: () => Promise.reject(new Error("boom")),
};

async function show(widget: React.ReactNode, answers?: SuggestionAnswers) {
  await act(async () => {
    mounted.root.render(<SuggestionDetailModalProvider answers={answers}>{widget}</SuggestionDetailModalProvider>);
    await vi.advanceTimersByTimeAsync(0);
  });
}

const text = () => mounted.host.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label || b.getAttribute("aria-label") === label);

it("a meeting without a summary shows nothing and asks nothing", async () => {
  const backend = service([suggestion("a")], null);
  await show(<SuggestionsSection meetingId="m-1" hasSummary={false} service={backend} />);
  await settle(30_000);
  expect(mounted.host.innerHTML).toBe("");
  expect(backend.reads()).toBe(0);
  expect(backend.ensureMeetingSuggestions).not.toHaveBeenCalled();
});

it("an analysis already over with nothing found takes the pill away at once", async () => {
  const backend = service([], { status: "already_done", run_status: "completed" });
  await show(<SuggestionsSection meetingId="m-1" service={backend} />);
  await settle();
  expect(text()).toBe("");
  expect(backend.ensureMeetingSuggestions).toHaveBeenCalledWith("m-1");
});

it("three pending: two stacked cards, 1 / 3 on the top one; collapsed, it stays so when the meeting opens again", async () => {
  const backend = service([suggestion("a"), suggestion("b"), suggestion("c"), suggestion("z", { status: "executed" })], { status: "already_done", run_status: "completed" });
  await show(<SuggestionsSection meetingId="m-1" service={backend} />);
  await settle();
  expect(text()).toContain("3 actions détectées");
  expect(document.querySelectorAll(".suggestion-card")).toHaveLength(2);
  expect(document.querySelector('[data-suggestion="a"] .suggestion-card__rank')?.textContent).toBe("1 / 3");
  expect(text()).toContain("Action de Vantrel · Notion");
  act(() => button("Réduire (réapparaîtra en mini-badge)")?.click());
  expect(localStorage.getItem(collapsedKey("m-1"))).toBe("1");
  expect(button("3 actions")?.title).toBe("Voir les actions détectées");

  act(() => mounted.root.render(<SuggestionDetailModalProvider>{null}</SuggestionDetailModalProvider>));
  await show(<SuggestionsSection meetingId="m-1" service={backend} />);
  await settle();
  expect(button("3 actions")).toBeDefined();
  act(() => button("3 actions")?.click());
  await settle();
  expect(localStorage.getItem(collapsedKey("m-1"))).toBeNull();
  expect(text()).toContain("3 actions détectées");
});

it("a refused yes keeps the card with the refusal's detail; a dismiss that lands slides the card away and runs the action", async () => {
  const backend = service([suggestion("a"), suggestion("b")], { status: "already_done", run_status: "completed" });
  backend.confirmSuggestion = vi.fn(() => refused(401, { detail: "Jeton Notion expiré" }));
  const resolved = vi.fn();
  await show(<SuggestionsSection meetingId="m-1" service={backend} onResolved={resolved} />);
  await settle();
  act(() => button("Oui")?.click());
  await settle();
  await settle();
  expect(document.querySelector('[data-suggestion="a"] [role="alert"]')?.textContent).toBe("Jeton Notion expiré");
  act(() => button("Non")?.click());
  await settle();
  await settle();
  expect(document.querySelector('[data-suggestion="a"]')?.className).toContain("suggestion-card--leaving");
  await settle(320);
  expect(document.querySelector('[data-suggestion="a"]')).toBeNull();
  expect(text()).toContain("1 action détectée");
  expect(resolved).toHaveBeenCalledTimes(1);
});

function Opener({ item, readOnly, onResolved, keep }: { item: Suggestion; readOnly?: boolean; onResolved?: () => void; keep: (m: SuggestionDetailModal) => void }) {
  const modal = useSuggestionDetailModal();
  keep(modal);
  return (
    <button type="button" onClick={() => modal.open(item, { readOnly, onResolved })}>
      ouvrir
    </button>
  );
}

async function openDetail(item: Suggestion, options: { readOnly?: boolean; onResolved?: () => void; answers?: SuggestionAnswers } = {}) {
  let modal: SuggestionDetailModal | null = null;
  await show(<Opener item={item} readOnly={options.readOnly} onResolved={options.onResolved} keep={(m) => (modal = m)} />, options.answers);
  act(() => button("ouvrir")?.click());
  await settle();
  await settle();
  return () => modal;
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');

it("the detail: label and action, the rows, and Accepter that reports, resolves, leaves the store and closes", async () => {
  useSuggestionsStore.getState().setForMeeting("m-1", [suggestion("a"), suggestion("b")]);
  const onResolved = vi.fn();
  const modal = await openDetail(suggestion("a", { payload: { title: "Suivi", parent_page_id: "", count: 3 }, meeting_title: "Point budget" }), { onResolved, answers: okAnswers });
  expect(modal()?.activeId).toBe("a");
  expect(dialog()?.querySelector("h2")?.textContent).toBe("Notion · Créer une page");
  expect([...(dialog()?.querySelectorAll("dt") ?? [])].map((d) => d.textContent)).toEqual(["Titre", "Count"]);
  expect(dialog()?.textContent).toContain("Réunion : Point budget");
  act(() => button("Accepter")?.click());
  await settle();
  await settle(50);
  expect(onResolved).toHaveBeenCalledWith("confirmed", "a");
  expect(useSuggestionsStore.getState().byMeeting["m-1"]?.items.map((s) => s.id)).toEqual(["b"]);
  expect(currentToasts().some((t) => t.title === "Action exécutée" && t.description === "Vantrel a appliqué l’action.")).toBe(true);
  expect(dialog()).toBeNull();
});

it("the detail: a refused Accepter shows the detail in place and as « Action refusée »; a refused Refuser shows its own text", async () => {
  const onResolved = vi.fn();
  await openDetail(suggestion("a"), { onResolved, answers: refusedAnswers });
  act(() => button("Accepter")?.click());
  await settle();
  await settle();
  expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("Jeton Notion expiré");
  expect(currentToasts().some((t) => t.title === "Action refusée" && t.description === "Jeton Notion expiré")).toBe(true);
  act(() => button("Refuser")?.click());
  await settle();
  await settle();
  expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe("Impossible de refuser l’action.");
  expect(onResolved).not.toHaveBeenCalled();
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  await settle();
  expect(dialog()).toBeNull();
});

it.each([
  [suggestion("a", { status: "executed" }), false, "Acceptée"],
  [suggestion("a", { status: "failed" }), false, "Échouée"],
  [suggestion("a"), true, null],
])("the detail of %j (read only: %s) shows the badge %j and no answer buttons", async (item, readOnly, badge) => {
  await openDetail(item, { readOnly, answers: okAnswers });
  expect(dialog()?.querySelector(".suggestion-status")?.textContent ?? null).toBe(badge);
  expect(button("Accepter")).toBeUndefined();
  expect(button("Refuser")).toBeUndefined();
  expect(dialog()?.textContent).toContain("Aucun détail supplémentaire.");
});

// The store's reads as a card asks for them: when (ms after the card was
// drawn), forced or not; the read numbered `foundOn` finds a pending one.
function cardReads(foundOn: number | null): { at: number; force: boolean }[] {
  const start = Date.now();
  const asked: { at: number; force: boolean }[] = [];
  useSuggestionsStore.setState({
    fetchForMeeting: (meetingId: string, force = false) => {
      asked.push({ at: Date.now() - start, force });
      useSuggestionsStore.getState().setForMeeting(meetingId, asked.length === foundOn ? [suggestion("a")] : []);
      return Promise.resolve();
    },
  });
  return asked;
}

it.each([
  [
    null,
    [
      [1_000, false],
      [4_000, true],
      [9_000, true],
      [19_000, true],
    ],
    "",
  ],
  [
    2,
    [
      [1_000, false],
      [4_000, true],
    ],
    "NO",
  ],
  [1, [[1_000, false]], "NO"],
])("a card whose meeting's actions come on read %s reads at %j and shows %j", async (foundOn, expected, shown) => {
  const asked = cardReads(foundOn);
  await show(<MeetingSuggestionMarks meetingId="m-1" active />);
  await settle(999);
  expect(asked).toEqual([]);
  await settle(60_000);
  expect(asked.map(({ at, force }) => [at, force])).toEqual(expected);
  expect(text()).toBe(shown);
});

it("a card leaves its reads to the meeting's widget while it is shown, and reads again once it is gone", async () => {
  const asked = cardReads(null);
  const stopWatching = useSuggestionsStore.getState().watch("m-1");
  const second = useSuggestionsStore.getState().watch("m-1");
  await show(<MeetingSuggestionMarks meetingId="m-1" active />);
  await settle(5_000);
  stopWatching();
  stopWatching();
  await settle(5_000);
  expect(asked).toEqual([]);
  second();
  expect(useSuggestionsStore.getState().watched).toEqual({});
  await settle(60_000);
  expect(asked.map(({ at }) => at)).toEqual([19_000]);
});

it("the widget of a summarised meeting is counted as shown while it is there", async () => {
  await show(<SuggestionsSection meetingId="m-1" service={service([], null)} />);
  expect(useSuggestionsStore.getState().watched).toEqual({ "m-1": 1 });
  await show(null);
  expect(useSuggestionsStore.getState().watched).toEqual({});
  await show(<SuggestionsSection meetingId="m-1" hasSummary={false} service={service([], null)} />);
  expect(useSuggestionsStore.getState().watched).toEqual({});
});

it("a card of a meeting without a summary reads nothing and shows nothing, even with actions in the store", async () => {
  const asked = cardReads(1);
  useSuggestionsStore.getState().setForMeeting("m-1", [suggestion("a")]);
  await show(<MeetingSuggestionMarks meetingId="m-1" active={false} />);
  await settle(60_000);
  expect(asked).toEqual([]);
  expect(mounted.host.innerHTML).toBe("");
});

it("the detail's hook outside its provider says so", () => {
  function Lost() {
    useSuggestionDetailModal();
    return null;
  }
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  expect(() => act(() => mounted.root.render(<Lost />))).toThrow("useSuggestionDetailModal must be used within <SuggestionDetailModalProvider>");
});

it("the counts: read on mount and on refresh, a refresh during a read dropped; the total", async () => {
  let release: (counts: Record<string, number>) => void = () => undefined;
  const read = vi.fn(() => new Promise<Record<string, number>>((resolve) => (release = resolve)));
  let refresh: () => void = () => undefined;
  function Badge({ keep }: { keep: (refresh: () => void) => void }) {
    const badges = useSuggestionBadges(true, read);
    keep(badges.refresh);
    return <span>{badgeTotal(badges.counts)}</span>;
  }
  act(() => mounted.root.render(<Badge keep={(held) => (refresh = held)} />));
  act(() => refresh());
  expect(read).toHaveBeenCalledTimes(1);
  release({ "m-1": 2, "m-2": 1 });
  await settle();
  expect(mounted.host.textContent).toBe("3");
  act(() => refresh());
  expect(read).toHaveBeenCalledTimes(2);
  expect(badgeTotal({ a: 98, b: 2, c: -1 })).toBe(100);
});
