// The summary generations the page started, one per meeting, in memory
// only: "processing" until the poll sees the summary, then "completed"
// until the waiting view has finished its animation. `confirmations` rises
// once each time a summary is seen finishing (whoever saw it first: the
// detail's poll, the meetings page's, or the automatic summary), which
// plays the summary confirmation.

import { create } from "zustand";

export interface Generation {
  meetingId: string;
  meetingTitle: string;
  status: "processing" | "completed";
  startedAt: number;
  completedAt: number | null;
  animationDone: boolean;
}

interface GenerationState {
  generations: Record<string, Generation>;
  confirmations: number;
  // Meetings whose summary was confirmed since their last generation began.
  confirmed: Record<string, true>;
  addGeneration: (meetingId: string, meetingTitle: string) => void;
  markCompleted: (meetingId: string) => void;
  markAnimationDone: (meetingId: string) => void;
  removeGeneration: (meetingId: string) => void;
  getActiveGeneration: (meetingId: string) => Generation | undefined;
  isAnimationComplete: (meetingId: string) => boolean;
}

const withoutKey = <T>(record: Record<string, T>, key: string): Record<string, T> => (key in record ? Object.fromEntries(Object.entries(record).filter(([held]) => held !== key)) : record);

export function createGenerationStore(now: () => number = Date.now) {
  return create<GenerationState>()((set, get) => {
    const change = (meetingId: string, patch: (generation: Generation) => Partial<Generation>) =>
      set((state) => {
        const generation = state.generations[meetingId];
        if (!generation) return state;
        return { generations: { ...state.generations, [meetingId]: { ...generation, ...patch(generation) } } };
      });
    return {
      generations: {},
      confirmations: 0,
      confirmed: {},
      addGeneration: (meetingId, meetingTitle) =>
        set((state) =>
          state.generations[meetingId]
            ? state
            : {
                confirmed: withoutKey(state.confirmed, meetingId),
                generations: {
                  ...state.generations,
                  [meetingId]: { meetingId, meetingTitle, status: "processing", startedAt: now(), completedAt: null, animationDone: false },
                },
              },
        ),
      markCompleted: (meetingId) => {
        change(meetingId, (generation) => (generation.completedAt === null ? { status: "completed", completedAt: now() } : {}));
        set((state) => (state.confirmed[meetingId] ? state : { confirmations: state.confirmations + 1, confirmed: { ...state.confirmed, [meetingId]: true } }));
      },
      markAnimationDone: (meetingId) => change(meetingId, () => ({ animationDone: true })),
      removeGeneration: (meetingId) =>
        set((state) => {
          if (!state.generations[meetingId]) return state;
          return { generations: withoutKey(state.generations, meetingId) };
        }),
      getActiveGeneration: (meetingId) => get().generations[meetingId],
      isAnimationComplete: (meetingId) => get().generations[meetingId]?.animationDone ?? false,
    };
  });
}

export const useGenerationStore = createGenerationStore();
