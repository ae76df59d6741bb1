// The first visit's tour of the sidebar: its steps, when it opens, and the
// mark in local storage that keeps it from opening again for that user.

import { useCallback, useEffect, useRef, useState } from "react";

import type { CurrentUser } from "../shell/routeContext";
import type { TourPosition } from "./tourPlacement";
import { tourTexts } from "./texts";

export const TOUR_OPEN_DELAY_MS = 800;
export const TOUR_STEP_DELAY_MS = 150;
// The frame marks the sidebar entries the tour points at with this
// attribute, e.g. data-tour="record".
export const TOUR_ANCHOR_ATTRIBUTE = "data-tour";

export type TourStepId = keyof typeof tourTexts.steps;

export interface TourStep {
  id: TourStepId;
  // The value of the anchor attribute the card points at; none for a card in the middle.
  anchor: string | null;
  position: TourPosition;
  title: string;
  text: string;
}

const makeStep = (id: TourStepId, anchor: string | null, position: TourPosition): TourStep => ({ id, anchor, position, ...tourTexts.steps[id] });

export const TOUR_STEPS: readonly TourStep[] = [
  makeStep("welcome", null, "center"),
  makeStep("record", "record", "right"),
  makeStep("meetings", "meetings", "right"),
  makeStep("templates", "templates", "right"),
];
const FIRST_STEP = makeStep("welcome", null, "center");

export function tourStorageKey(userId: number | string | null | undefined): string {
  return userId === null || userId === undefined || userId === "" ? "vantrel_onboarding_completed" : `vantrel_onboarding_completed_${String(userId)}`;
}

// The tour is offered once the questionnaire is done, to a user who chose
// a persona and a platform, in a window wider than a phone.
export function isWelcomeTourEnabled(questionnaireCompleted: boolean, user: Pick<CurrentUser, "persona" | "platform_choice"> | null, isMobile: boolean): boolean {
  return questionnaireCompleted && user !== null && user.persona != null && user.platform_choice != null && !isMobile;
}

type TourStorage = Pick<Storage, "getItem" | "setItem">;

// Forgets that the user was shown the tour and loads the page again (the
// frame installs it on the window as resetOnboarding).
export function resetOnboarding(userId: number | string | null | undefined, storage: Pick<Storage, "removeItem"> = localStorage, reload: () => void = () => window.location.reload()): void {
  try {
    storage.removeItem(tourStorageKey(userId));
  } catch {
    // Nothing stored, nothing to forget.
  }
  reload();
}

function seen(storage: TourStorage, key: string): boolean {
  try {
    return storage.getItem(key) !== null;
  } catch {
    return false;
  }
}

function markSeen(storage: TourStorage, key: string): void {
  try {
    storage.setItem(key, "true");
  } catch {
    // Without storage the tour may show again next time.
  }
}

export interface WelcomeTour {
  isOpen: boolean;
  // The tour was opened, or is known to have been shown before.
  isReady: boolean;
  stepIndex: number;
  step: TourStep;
  steps: readonly TourStep[];
  // Between a click on "Suivant" and the next step.
  isChanging: boolean;
  next: () => void;
  skip: () => void;
  finish: () => void;
}

export function useWelcomeTour(userId: number | string | null, enabled: boolean, storage: TourStorage = localStorage): WelcomeTour {
  const key = tourStorageKey(userId);
  // The tour on screen, for the user it was opened for.
  const [shown, setShown] = useState<{ key: string; stepIndex: number } | null>(null);
  const [changing, setChanging] = useState(false);
  const stepTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The users whose tour this page already showed, should the storage refuse the mark.
  const shownTo = useRef(new Set<string>());
  const isOpen = shown?.key === key;

  useEffect(() => {
    if (!enabled || isOpen || shownTo.current.has(key) || seen(storage, key)) return;
    const timer = setTimeout(() => {
      shownTo.current.add(key);
      markSeen(storage, key);
      setShown({ key, stepIndex: 0 });
    }, TOUR_OPEN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [enabled, isOpen, key, storage]);

  const clearStepTimer = useCallback(() => {
    if (stepTimer.current !== null) clearTimeout(stepTimer.current);
    stepTimer.current = null;
    setChanging(false);
  }, []);

  useEffect(
    () => () => {
      if (stepTimer.current !== null) clearTimeout(stepTimer.current);
    },
    [],
  );

  const finish = useCallback(() => {
    clearStepTimer();
    markSeen(storage, key);
    setShown(null);
  }, [clearStepTimer, key, storage]);

  const stepIndex = isOpen ? shown.stepIndex : 0;
  const next = useCallback(() => {
    if (stepTimer.current !== null) return;
    if (stepIndex >= TOUR_STEPS.length - 1) {
      finish();
      return;
    }
    setChanging(true);
    stepTimer.current = setTimeout(() => {
      stepTimer.current = null;
      setChanging(false);
      setShown((current) => (current ? { ...current, stepIndex: Math.min(current.stepIndex + 1, TOUR_STEPS.length - 1) } : current));
    }, TOUR_STEP_DELAY_MS);
  }, [finish, stepIndex]);

  return {
    isOpen,
    isReady: isOpen || seen(storage, key),
    stepIndex,
    step: TOUR_STEPS[stepIndex] ?? FIRST_STEP,
    steps: TOUR_STEPS,
    isChanging: changing,
    next,
    skip: finish,
    finish,
  };
}
