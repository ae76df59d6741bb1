// The pending suggestions of each meeting the page has looked at: the
// widget and the detail dialog keep it current, and a read younger than
// 30 s is not made again unless forced. The meetings whose widget is shown
// are counted: the widget reads them on its own rhythm, and the meeting
// cards leave their own reads of those to it.

import { create } from "zustand";

import { suggestionsService, type Suggestion } from "../data";

export const FRESH_MS = 30_000;

export interface MeetingSuggestions {
  items: Suggestion[];
  loading: boolean;
  loaded: boolean;
  lastFetchedAt: number;
}

export interface SuggestionsState {
  byMeeting: Record<string, MeetingSuggestions>;
  // The widgets shown, by meeting id.
  watched: Record<string, number>;
  // A widget of the meeting is shown until the function returned is called.
  watch: (meetingId: string) => () => void;
  fetchForMeeting: (meetingId: string, force?: boolean) => Promise<void>;
  setForMeeting: (meetingId: string, list: readonly Suggestion[]) => void;
  invalidate: (meetingId: string) => Promise<void>;
  invalidateAll: () => void;
  removeSuggestion: (meetingId: string, suggestionId: string) => void;
}

const EMPTY: MeetingSuggestions = { items: [], loading: false, loaded: false, lastFetchedAt: 0 };

export const pendingOnly = (list: readonly Suggestion[]): Suggestion[] => list.filter((item) => item.status === "pending");

export function createSuggestionsStore(read: (meetingId: string) => Promise<Suggestion[]>, now: () => number = Date.now) {
  return create<SuggestionsState>()((set, get) => {
    const patch = (meetingId: string, change: Partial<MeetingSuggestions>) =>
      set((state) => ({ byMeeting: { ...state.byMeeting, [meetingId]: { ...(state.byMeeting[meetingId] ?? EMPTY), ...change } } }));
    const fetchForMeeting = async (meetingId: string, force = false) => {
      if (!meetingId) return;
      const entry = get().byMeeting[meetingId];
      if (entry?.loading) return;
      if (!force && entry?.loaded && now() - entry.lastFetchedAt < FRESH_MS) return;
      patch(meetingId, { loading: true });
      const list = await read(meetingId);
      patch(meetingId, { items: pendingOnly(list), loading: false, loaded: true, lastFetchedAt: now() });
    };
    const count = (meetingId: string, step: number) =>
      set((state) => {
        const next = (state.watched[meetingId] ?? 0) + step;
        const others = Object.entries(state.watched).filter(([id]) => id !== meetingId);
        return { watched: Object.fromEntries(next > 0 ? [...others, [meetingId, next]] : others) };
      });
    return {
      byMeeting: {},
      watched: {},
      watch: (meetingId) => {
        count(meetingId, 1);
        let done = false;
        return () => {
          if (done) return;
          done = true;
          count(meetingId, -1);
        };
      },
      fetchForMeeting,
      setForMeeting: (meetingId, list) => patch(meetingId, { items: pendingOnly(list), loaded: true, lastFetchedAt: now() }),
      invalidate: (meetingId) => {
        patch(meetingId, { lastFetchedAt: 0 });
        return fetchForMeeting(meetingId, true);
      },
      invalidateAll: () => set((state) => ({ byMeeting: Object.fromEntries(Object.entries(state.byMeeting).map(([id, entry]) => [id, { ...entry, lastFetchedAt: 0 }])) })),
      removeSuggestion: (meetingId, suggestionId) => {
        const entry = get().byMeeting[meetingId];
        if (entry) patch(meetingId, { items: entry.items.filter((item) => item.id !== suggestionId) });
      },
    };
  });
}

export const useSuggestionsStore = createSuggestionsStore((meetingId) => suggestionsService.getMeetingSuggestions(meetingId));
