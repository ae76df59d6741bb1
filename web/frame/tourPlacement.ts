// Where the tour's card goes: beside its anchor on the side the step asks,
// kept inside the window, or in the middle when there is nothing to point at.

export const TOUR_CARD_WIDTH = 340;
// The height the placement reckons with; the card itself may differ a little.
export const TOUR_CARD_HEIGHT = 220;
export const TOUR_CARD_GAP = 16;
export const TOUR_WINDOW_MARGIN = 20;
// The ring drawn around the anchor stands this far outside it.
export const TOUR_RING_OFFSET = 4;

export type TourSide = "right" | "left" | "top" | "bottom";
export type TourPosition = TourSide | "center";

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export type TourPlacement = { kind: "centred" } | { kind: "anchored"; card: { top: number; left: number }; ring: Box };

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

export function placeTourCard(position: TourPosition, anchor: Box | null, viewport: { width: number; height: number }): TourPlacement {
  if (position === "center" || anchor === null) return { kind: "centred" };
  const middleTop = anchor.top + anchor.height / 2 - TOUR_CARD_HEIGHT / 2;
  const middleLeft = anchor.left + anchor.width / 2 - TOUR_CARD_WIDTH / 2;
  const beside: Record<TourSide, { top: number; left: number }> = {
    right: { top: middleTop, left: anchor.left + anchor.width + TOUR_CARD_GAP },
    left: { top: middleTop, left: anchor.left - TOUR_CARD_GAP - TOUR_CARD_WIDTH },
    top: { top: anchor.top - TOUR_CARD_GAP - TOUR_CARD_HEIGHT, left: middleLeft },
    bottom: { top: anchor.top + anchor.height + TOUR_CARD_GAP, left: middleLeft },
  };
  const wanted = beside[position];
  // A window too small for the card keeps it at the top left margin.
  const card = {
    top: clamp(wanted.top, TOUR_WINDOW_MARGIN, Math.max(TOUR_WINDOW_MARGIN, viewport.height - TOUR_WINDOW_MARGIN - TOUR_CARD_HEIGHT)),
    left: clamp(wanted.left, TOUR_WINDOW_MARGIN, Math.max(TOUR_WINDOW_MARGIN, viewport.width - TOUR_WINDOW_MARGIN - TOUR_CARD_WIDTH)),
  };
  const ring = {
    top: anchor.top - TOUR_RING_OFFSET,
    left: anchor.left - TOUR_RING_OFFSET,
    width: anchor.width + 2 * TOUR_RING_OFFSET,
    height: anchor.height + 2 * TOUR_RING_OFFSET,
  };
  return { kind: "anchored", card, ring };
}
