// The rules of a meeting's suggestions widget: when it reads the meeting's
// suggestions again, when the "analysing" pill ends, how its stack of cards
// is laid out, and whether it stays collapsed.

// Reads after the backend was asked to prepare the suggestions; the last
// one ends the analysing pill whatever it finds.
export const FOLLOW_UP_READS_MS: readonly number[] = [3_000, 7_000, 12_000, 20_000];
// Reads while the widget is there, whatever happened.
export const STEADY_READ_MS = 15_000;
// The widget stays this long after its last card went.
export const EXIT_MS = 500;
export const CARD_HEIGHT = 148;
export const CARD_STEP = 10;
export const CARD_SHRINK = 0.04;
export const STACK_MAX = 2;
export const SLIDE_OUT_MS = 320;

// The backend has nothing more to propose: its run is over and found nothing.
export function analysisOver(reply: { status?: string; run_status?: string } | null, hadSuggestions: boolean): boolean {
  return reply !== null && reply.status === "already_done" && reply.run_status !== "dispatched" && !hadSuggestions;
}

export interface StackedCard {
  rank: number;
  offset: number;
  scale: number;
}

// The cards drawn for `count` pending suggestions, the top one first, and
// the stack's height.
export function stackLayout(count: number): { cards: StackedCard[]; height: number } {
  const shown = Math.min(Math.max(count, 0), STACK_MAX);
  const cards = Array.from({ length: shown }, (_, index) => ({ rank: index + 1, offset: index * CARD_STEP, scale: 1 - index * CARD_SHRINK }));
  return { cards, height: shown === 0 ? 0 : CARD_HEIGHT + (shown >= 2 ? CARD_STEP : 0) };
}

export const collapsedKey = (meetingId: string) => `vantrel-suggestions-collapsed-${meetingId}`;

export function readCollapsed(meetingId: string): boolean {
  try {
    return localStorage.getItem(collapsedKey(meetingId)) === "1";
  } catch {
    return false;
  }
}

export function writeCollapsed(meetingId: string, collapsed: boolean): void {
  try {
    if (collapsed) localStorage.setItem(collapsedKey(meetingId), "1");
    else localStorage.removeItem(collapsedKey(meetingId));
  } catch {
    // the choice is kept for this opening only
  }
}
