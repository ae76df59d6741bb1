// The first sign-in's questionnaire: a dialog of 9 or 10 pages (the
// company's name is asked of an employee or a company only) that cannot be
// closed, only completed. Every change is kept as a draft, so that the
// questionnaire opens again where it was left, answers kept.

import { useEffect, useId, useRef, useState, type HTMLAttributes, type KeyboardEvent, type ReactNode } from "react";

import { settings } from "../shell/settings";
import { PhoneField } from "../ui/PhoneField";
import { CalendarStep } from "./CalendarStep";
import { Dialog } from "../ui/Dialog";
import type { OnboardingAnswers } from "./onboardingCompletion";
import "./onboarding.css";
import { choosePersona, mayGoOn, pagesFor, readDraft, removeDraft, START_ANSWERS, writeDraft, type OnboardingStep } from "./onboardingRules";
import { PermissionsStep } from "./PermissionsStep";
import { onboardingTexts as T } from "./texts";

export interface OnboardingQuestionnaireProps {
  isOpen: boolean;
  onComplete: (answers: OnboardingAnswers) => void;
}

// Each page's texts stand under the step's own name.
const pageTitle = (step: OnboardingStep): string => T[step].title;

function pageText(step: OnboardingStep, answers: OnboardingAnswers): string | null {
  // The permissions page says its own text, after the system's name.
  if (step === "permissions") return null;
  if (step === "company") return answers.status === "company" ? T.company.company : T.company.employee;
  return T[step].text;
}

function Choice({ chosen, onChoose, children, multiple = false }: { chosen: boolean; onChoose: () => void; children: ReactNode; multiple?: boolean }) {
  return (
    <button
      type="button"
      className="onboarding-choice"
      aria-pressed={multiple ? chosen : undefined}
      aria-checked={multiple ? undefined : chosen}
      role={multiple ? undefined : "radio"}
      onClick={onChoose}
    >
      {children}
    </button>
  );
}

function Questionnaire({ onComplete }: { onComplete: (answers: OnboardingAnswers) => void }) {
  const [draft] = useState(() => readDraft());
  const [page, setPage] = useState(draft?.step ?? 0);
  const [answers, setAnswers] = useState<OnboardingAnswers>(draft?.data ?? START_ANSWERS);
  const dialog = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const pages = pagesFor(answers.status);
  const index = Math.min(page, pages.length - 1);
  const step = pages[index] ?? "persona";
  const last = index === pages.length - 1;
  const canGoOn = mayGoOn(step, answers);

  useEffect(() => writeDraft({ step: index, data: answers }), [index, answers]);

  // The page's field, where it has one, takes the focus.
  useEffect(() => {
    const field = body.current?.querySelector<HTMLInputElement>('input[type="tel"], input[type="text"]');
    if (field) field.focus();
    else dialog.current?.focus();
  }, [step]);

  const change = (patch: Partial<OnboardingAnswers>) => setAnswers((held) => ({ ...held, ...patch }));

  const goOn = () => {
    if (!canGoOn) return;
    if (last) {
      removeDraft();
      onComplete(answers);
      return;
    }
    setPage(index + 1);
  };
  // Enter in the page's text field (not on the country list's buttons).
  const onEnter = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || !(event.target instanceof HTMLInputElement)) return;
    event.preventDefault();
    goOn();
  };

  const single = (choices: readonly (readonly [string, string])[], value: string, choose: (value: string) => void) => (
    <div role="radiogroup" aria-label={pageTitle(step)} className="onboarding-choices">
      {choices.map(([key, label]) => (
        <Choice key={key} chosen={value === key} onChoose={() => choose(key)}>
          <strong>{label}</strong>
        </Choice>
      ))}
    </div>
  );

  let content: ReactNode;
  switch (step) {
    case "persona":
      content = (
        <>
          <div role="radiogroup" aria-label={pageTitle(step)} className="onboarding-choices onboarding-choices--cards">
            {T.persona.choices.map(([key, label, text]) => (
              <Choice key={key} chosen={answers.persona === key} onChoose={() => setAnswers((held) => choosePersona(held, key))}>
                <strong>{label}</strong>
                <span>{text}</span>
              </Choice>
            ))}
          </div>
          <p className="onboarding-note">{T.persona.footer}</p>
        </>
      );
      break;
    case "phone":
      content = (
        <div onKeyDown={onEnter}>
          <PhoneField
            label={T.phone.label}
            value={answers.phone}
            countryCode={answers.phoneCountryCode}
            hint={T.phone.hint}
            onChange={(phone, phoneCountryCode) => change({ phone, phoneCountryCode })}
          />
        </div>
      );
      break;
    case "usage":
      content = (
        <div role="group" aria-label={pageTitle(step)} className="onboarding-choices">
          {T.usage.choices.map(([key, label]) => (
            <Choice
              key={key}
              multiple
              chosen={answers.usage.includes(key)}
              onChoose={() => change({ usage: answers.usage.includes(key) ? answers.usage.filter((held) => held !== key) : [...answers.usage, key] })}
            >
              <strong>{label}</strong>
            </Choice>
          ))}
        </div>
      );
      break;
    case "status":
      content = single(T.status.choices, answers.status, (status) => change({ status }));
      break;
    case "company":
      content = (
        <input
          type="text"
          className="onboarding-input"
          aria-label={T.company.title}
          placeholder={T.company.placeholder}
          value={answers.companyName}
          onChange={(event) => change({ companyName: event.target.value })}
          onKeyDown={onEnter}
        />
      );
      break;
    case "source":
      content = single(T.source.choices, answers.source, (source) => change({ source }));
      break;
    case "platform":
      content = (
        <div role="radiogroup" aria-label={pageTitle(step)} className="onboarding-choices onboarding-choices--cards">
          {T.platform.choices.map(([key, label, text]) => (
            <Choice key={key} chosen={answers.platformChoice === key} onChoose={() => change({ platformChoice: key })}>
              <strong>{label}</strong>
              <span>{text}</span>
              {key === "desktop" ? <span className="onboarding-recommended">{T.platform.recommended}</span> : null}
            </Choice>
          ))}
        </div>
      );
      break;
    case "permissions":
      content = (
        <PermissionsStep
          onChange={({ notif, mic }) => setAnswers((held) => (held.permNotifGranted === notif && held.permMicGranted === mic ? held : { ...held, permNotifGranted: notif, permMicGranted: mic }))}
        />
      );
      break;
    case "calendar":
      content = <CalendarStep />;
      break;
    case "terms":
      content = (
        <label className="onboarding-terms">
          <input type="checkbox" checked={answers.cguAccepted} onChange={(event) => change({ cguAccepted: event.target.checked })} />
          <span>
            {T.terms.before}
            <a href={`${settings.downloadPageUrl}/cgu`} target="_blank" rel="noopener noreferrer" onClick={(event) => event.stopPropagation()}>
              {T.terms.cgu}
            </a>
            {T.terms.and}
            <a href={`${settings.downloadPageUrl}/privacy`} target="_blank" rel="noopener noreferrer" onClick={(event) => event.stopPropagation()}>
              {T.terms.privacy}
            </a>
          </span>
        </label>
      );
      break;
  }

  const text = pageText(step, answers);
  return (
    <Dialog labelledBy={titleId} className="onboarding-dialog" boxRef={dialog} boxProps={{ "data-step": step, "data-page": index } as HTMLAttributes<HTMLDivElement>}>
      <ol className="onboarding-dots" aria-label={T.steps}>
        {pages.map((name, at) => (
          <li key={name} className={at === index ? "onboarding-dot onboarding-dot--current" : "onboarding-dot"} aria-current={at === index ? "step" : undefined}>
            <span className="onboarding-hidden">{T.stepDot(at + 1, pages.length)}</span>
          </li>
        ))}
      </ol>
      <h2 id={titleId}>{pageTitle(step)}</h2>
      {text ? <p className="onboarding-text">{text}</p> : null}
      <div ref={body} className="onboarding-body">
        {content}
      </div>
      <footer className="onboarding-footer">
        {index > 0 ? (
          <button type="button" className="onboarding-button" onClick={() => setPage(index - 1)}>
            {T.back}
          </button>
        ) : (
          <span />
        )}
        <span className="onboarding-footer__end">
          {step === "permissions" && !answers.permMicGranted ? (
            <button type="button" className="onboarding-link" onClick={() => setPage(index + 1)}>
              {T.later}
            </button>
          ) : null}
          <button type="button" className="onboarding-button onboarding-button--primary" disabled={!canGoOn} onClick={goOn}>
            {last ? T.start : step === "calendar" ? T.skip : T.next}
          </button>
        </span>
      </footer>
    </Dialog>
  );
}

export default function OnboardingQuestionnaire({ isOpen, onComplete }: OnboardingQuestionnaireProps) {
  return isOpen ? <Questionnaire onComplete={onComplete} /> : null;
}
