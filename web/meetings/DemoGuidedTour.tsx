// The three-step tour for new users: open the demonstration meeting, its
// summary tab, then a word on the summary. The target is lit (everything
// else dimmed) and measured again every 200 ms and on resizing and
// scrolling.

import { useEffect, useMemo, useState } from "react";

import type { Meeting } from "../data";
import { grown, tipPosition, tourKey, tourStanding, TIP_WIDTH, type Rect, type TourStep } from "./demoTour";
import { exchangesTexts as T } from "./texts";

const MEASURE_MS = 200;
const TAB_CHECK_MS = 250;
// The tip's height as placed (its text fits in it at 360 px).
const TIP_HEIGHT = 180;
// The detail marks its summary tab for the tour.
export const SUMMARY_TAB_TARGET = '[data-tour-target="summary-tab"]';
const DEMO_CARD_TARGET = '[data-tour-target="demo-card"]';

function isDone(key: string): boolean {
  try {
    return localStorage.getItem(key) === "true";
  } catch {
    return false;
  }
}

function markDone(key: string): void {
  try {
    localStorage.setItem(key, "true");
  } catch {
    // The tour ends for this page all the same.
  }
}

declare global {
  interface Window {
    resetDemoGuidedTour?: (userId?: string | number) => void;
  }
}

function useTargetRect(selector: string | null): Rect | null {
  const [rect, setRect] = useState<Rect | null>(null);
  useEffect(() => {
    if (!selector) return undefined;
    const measure = () => {
      const found = document.querySelector(selector)?.getBoundingClientRect();
      setRect(found && found.width > 0 ? { top: found.top, left: found.left, width: found.width, height: found.height } : null);
    };
    measure();
    const timer = setInterval(measure, MEASURE_MS);
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      clearInterval(timer);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [selector]);
  return selector ? rect : null;
}

export interface DemoGuidedTourProps {
  userId: string | number | null | undefined;
  meetings: readonly Meeting[];
  onList: boolean;
  // The meeting shown in the detail, if any.
  openMeeting: Meeting | null;
  // Told of every change of step (the page blocks closing the detail by
  // its backdrop and by Escape on "click-synthesis").
  onStep?: (step: TourStep) => void;
}

export function DemoGuidedTour({ userId, meetings, onList, openMeeting, onStep }: DemoGuidedTourProps) {
  const key = tourKey(userId);
  const [ended, setEnded] = useState(() => isDone(key));
  const [explore, setExplore] = useState(false);
  const standing = useMemo(() => tourStanding(meetings), [meetings]);
  const demoOpen = openMeeting !== null && /d[ée]monstration/i.test(openMeeting.title || openMeeting.name || "");

  // A tour set going again starts from its first step.
  useEffect(() => {
    window.resetDemoGuidedTour = (id) => {
      try {
        localStorage.removeItem(tourKey(id));
      } catch {
        // Nothing kept, nothing to remove.
      }
      if (tourKey(id) === key) {
        setEnded(false);
        setExplore(false);
      }
    };
    return () => {
      delete window.resetDemoGuidedTour;
    };
  }, [key]);

  // Closing the detail goes back to the first step; opening the demonstration
  // again starts from the summary tab's step (followed during render).
  const [wasOpen, setWasOpen] = useState(demoOpen);
  if (demoOpen !== wasOpen) {
    setWasOpen(demoOpen);
    if (!demoOpen) setExplore(false);
  }

  useEffect(() => {
    if (standing === "finished" && !isDone(key)) markDone(key);
  }, [standing, key]);

  // The summary tab turning active moves the tour on.
  useEffect(() => {
    if (!demoOpen) return undefined;
    const timer = setInterval(() => {
      if (document.querySelector(`${SUMMARY_TAB_TARGET}[aria-selected="true"]`)) setExplore(true);
    }, TAB_CHECK_MS);
    return () => clearInterval(timer);
  }, [demoOpen]);

  const step: TourStep = ended || isDone(key) || standing !== "open" ? "done" : demoOpen ? (explore ? "explore" : "click-synthesis") : onList ? "click-card" : "done";
  const selector = step === "click-card" ? DEMO_CARD_TARGET : step === "click-synthesis" ? SUMMARY_TAB_TARGET : null;
  const target = useTargetRect(selector);
  useEffect(() => onStep?.(step), [onStep, step]);

  if (step === "done") return null;
  const finish = () => {
    markDone(key);
    setEnded(true);
  };

  if (step === "explore") {
    return (
      <div className="tour-tip tour-tip-corner" role="dialog" aria-labelledby="tour-title">
        <h2 id="tour-title">{T.tourStep3Title}</h2>
        <p>{T.tourStep3Text}</p>
        <button type="button" className="primary" onClick={finish}>
          {T.tourDone}
        </button>
      </div>
    );
  }
  if (!target) return null;
  const lit = grown(target);
  const place = tipPosition(target, TIP_HEIGHT, { width: window.innerWidth, height: window.innerHeight });
  return (
    <>
      <div className="tour-spotlight" aria-hidden="true" style={{ top: lit.top, left: lit.left, width: lit.width, height: lit.height }} />
      <div className="tour-tip" role="dialog" aria-labelledby="tour-title" style={{ top: place.top, left: place.left, width: TIP_WIDTH }}>
        <h2 id="tour-title">{step === "click-card" ? T.tourStep1Title : T.tourStep2Title}</h2>
        <p>{step === "click-card" ? T.tourStep1Text : T.tourStep2Text}</p>
        <button type="button" onClick={finish}>
          {T.tourSkip}
        </button>
      </div>
    </>
  );
}
