// The first visit's guided tour of the sidebar: a card per step, beside
// the entry it presents (outlined, the rest of the window darkened) or in
// the middle of the window when the step points at nothing on the page.

import { useEffect, useId, useReducer, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { placeTourCard, type Box } from "./tourPlacement";
import { tourTexts as texts } from "./texts";
import { TOUR_ANCHOR_ATTRIBUTE, useWelcomeTour, type TourStepId } from "./useWelcomeTour";
import "./welcomeTour.css";

export interface WelcomeTourProps {
  userId: number | string | null;
  enabled: boolean;
}

// The anchor's box in the window; none when it is absent or not drawn.
function anchorBox(anchor: string | null): Box | null {
  if (anchor === null) return null;
  const element = document.querySelector(`[${TOUR_ANCHOR_ATTRIBUTE}="${CSS.escape(anchor)}"]`);
  if (!element) return null;
  const { top, left, width, height } = element.getBoundingClientRect();
  return width === 0 && height === 0 ? null : { top, left, width, height };
}

// Draws again at every resize and scroll, so the card follows its anchor.
function useWindowLayout(active: boolean): void {
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    if (!active) return;
    window.addEventListener("resize", redraw);
    window.addEventListener("scroll", redraw, true);
    return () => {
      window.removeEventListener("resize", redraw);
      window.removeEventListener("scroll", redraw, true);
    };
  }, [active]);
}

export default function WelcomeTour({ userId, enabled }: WelcomeTourProps) {
  const tour = useWelcomeTour(userId, enabled);
  const shown = enabled && tour.isOpen;
  useWindowLayout(shown);
  const titleId = useId();
  const textId = useId();
  if (!shown) return null;

  const { step, steps, stepIndex } = tour;
  const last = stepIndex === steps.length - 1;
  const placement = placeTourCard(step.position, anchorBox(step.anchor), { width: window.innerWidth, height: window.innerHeight });
  const centred = placement.kind === "centred";

  return createPortal(
    <div className={centred ? "welcome-tour welcome-tour--centred" : "welcome-tour"} data-tour-step={step.id}>
      {placement.kind === "centred" ? (
        <div className="welcome-tour__backdrop" aria-hidden="true" onClick={(event) => event.stopPropagation()} />
      ) : (
        <div className="welcome-tour__ring" aria-hidden="true" style={placement.ring} />
      )}
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        className={tour.isChanging ? "welcome-tour__card welcome-tour__card--changing" : "welcome-tour__card"}
        style={placement.kind === "anchored" ? placement.card : undefined}
        onKeyDown={(event) => {
          if (event.key === "Escape") tour.skip();
        }}
      >
        <button type="button" className="welcome-tour__close" aria-label={texts.close} onClick={tour.skip}>
          ×
        </button>
        <div className="welcome-tour__dots" aria-hidden="true">
          {steps.map((each, index) => (
            <span key={each.id} className={index === stepIndex ? "welcome-tour__dot welcome-tour__dot--current" : "welcome-tour__dot"} />
          ))}
        </div>
        <span className="welcome-tour__icon" aria-hidden="true">
          {STEP_ICONS[step.id]}
        </span>
        <h2 id={titleId} className="welcome-tour__title">
          {step.title}
        </h2>
        <p id={textId} className="welcome-tour__text">
          {step.text}
        </p>
        <div className="welcome-tour__actions">
          <button type="button" className="welcome-tour__skip" onClick={tour.skip}>
            {texts.skip}
          </button>
          <button type="button" className="welcome-tour__next" onClick={tour.next} autoFocus>
            {last ? texts.finish : texts.next}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

function StepIcon({ children }: { children: ReactNode }) {
  return (
    <svg width="22" height="22" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" focusable="false">
      {children}
    </svg>
  );
}

const STEP_ICONS: Record<TourStepId, ReactNode> = {
  welcome: (
    <StepIcon>
      <path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z" />
      <path d="M19 17l.8 2.2L22 20l-2.2.8L19 23l-.8-2.2L16 20l2.2-.8z" />
    </StepIcon>
  ),
  record: (
    <StepIcon>
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M5 10a7 7 0 0 0 14 0M12 17v4M8 21h8" />
    </StepIcon>
  ),
  meetings: (
    <StepIcon>
      <rect x="3" y="4" width="18" height="17" rx="2" />
      <path d="M3 9h18M8 2v4M16 2v4M7 13h5M7 17h8" />
    </StepIcon>
  ),
  templates: (
    <StepIcon>
      <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
      <path d="M14 2v6h6M8 13h8M8 17h5" />
    </StepIcon>
  ),
};
