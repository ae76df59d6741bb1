// The summary generations the page started, one per meeting, in memory
// only: "processing" until the poll sees the summary, then "completed"
// until the waiting view has finished its animation.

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
  addGeneration: (meetingId: string, meetingTitle: string) => void;
  markCompleted: (meetingId: string) => void;
  markAnimationDone: (meetingId: string) => void;
  removeGeneration: (meetingId: string) => void;
  getActiveGeneration: (meetingId: string) => Generation | undefined;
  isAnimationComplete: (meetingId: string) => boolean;
}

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
      addGeneration: (meetingId, meetingTitle) =>
        set((state) =>
          state.generations[meetingId]
            ? state
            : {
                generations: {
                  ...state.generations,
                  [meetingId]: { meetingId, meetingTitle, status: "processing", startedAt: now(), completedAt: null, animationDone: false },
                },
              },
        ),
      markCompleted: (meetingId) =>
        change(meetingId, (generation) => (generation.completedAt === null ? { status: "completed", completedAt: now() } : {})),
      markAnimationDone: (meetingId) => change(meetingId, () => ({ animationDone: true })),
      removeGeneration: (meetingId) =>
        set((state) => {
          if (!state.generations[meetingId]) return state;
          return { generations: Object.fromEntries(Object.entries(state.generations).filter(([id]) => id !== meetingId)) };
        }),
      getActiveGeneration: (meetingId) => get().generations[meetingId],
      isAnimationComplete: (meetingId) => get().generations[meetingId]?.animationDone ?? false,
    };
  });
}

export const useGenerationStore = createGenerationStore();
