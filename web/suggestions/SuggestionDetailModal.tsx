// The detail of one suggested action, opened from a meeting's widget or from
// the connections page's history: what it would do, its parameters, and for
// a pending one opened to be answered, "Refuser" and "Accepter". One dialog
// for the whole page, held by the provider at the root.

import { createContext, useCallback, useContext, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";

import { suggestionsService, type Suggestion } from "../data";
import { showToast } from "../shell/toasts";
import { Dialog } from "../ui/Dialog";
import { useSuggestionAppMeta } from "./suggestionAppMeta";
import { getSuggestionTaskLabel, payloadRows, statusBadge, suggestionFailure } from "./suggestionRules";
import { useSuggestionsStore } from "./suggestionsStore";
import { suggestionTexts as texts } from "./texts";
import "./suggestions.css";

export type SuggestionOutcome = "confirmed" | "dismissed";

export interface SuggestionOpenOptions {
  onResolved?: (outcome: SuggestionOutcome, suggestionId: string) => void;
  readOnly?: boolean;
}

export interface SuggestionDetailModal {
  open: (suggestion: Suggestion, options?: SuggestionOpenOptions) => void;
  close: () => void;
  activeId: string | null;
}

export interface SuggestionAnswers {
  confirmSuggestion: (id: string) => Promise<unknown>;
  dismissSuggestion: (id: string) => Promise<unknown>;
}

const defaultAnswers: SuggestionAnswers = {
  confirmSuggestion: (id) => suggestionsService.confirmSuggestion(id),
  dismissSuggestion: (id) => suggestionsService.dismissSuggestion(id),
};

const Context = createContext<SuggestionDetailModal | null>(null);

export function useSuggestionDetailModal(): SuggestionDetailModal {
  const held = useContext(Context);
  if (!held) throw new Error(texts.outsideProvider);
  return held;
}

interface Opened {
  suggestion: Suggestion;
  options: SuggestionOpenOptions;
}

export function SuggestionDetailModalProvider({ children, answers = defaultAnswers }: { children: ReactNode; answers?: SuggestionAnswers }) {
  const [opened, setOpened] = useState<Opened | null>(null);
  const open = useCallback((suggestion: Suggestion, options: SuggestionOpenOptions = {}) => setOpened({ suggestion, options }), []);
  const close = useCallback(() => setOpened(null), []);
  const value = useMemo(() => ({ open, close, activeId: opened?.suggestion.id ?? null }), [open, close, opened]);
  return (
    <Context.Provider value={value}>
      {children}
      {opened ? <SuggestionDetailDialog key={opened.suggestion.id} suggestion={opened.suggestion} options={opened.options} answers={answers} onClose={close} /> : null}
    </Context.Provider>
  );
}

// The logo's place: the label's first two letters in the application's colour.
export function AppLetters({ label, color }: { label: string; color: string }) {
  return (
    <span className="suggestion-letters" style={{ background: color }} aria-hidden="true">
      {label.slice(0, 2).toUpperCase()}
    </span>
  );
}

interface DialogProps {
  suggestion: Suggestion;
  options: SuggestionOpenOptions;
  answers: SuggestionAnswers;
  onClose: () => void;
}

function SuggestionDetailDialog({ suggestion, options, answers, onClose }: DialogProps) {
  const meta = useSuggestionAppMeta(suggestion.app_id);
  const removeSuggestion = useSuggestionsStore((state) => state.removeSuggestion);
  const [busy, setBusy] = useState<SuggestionOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  const titleId = useId();
  useEffect(() => {
    closeRef.current = onClose;
  });

  const answerable = suggestion.status === "pending" && !options.readOnly;
  const badge = suggestion.status === "pending" ? null : statusBadge(suggestion.status);
  const rows = payloadRows(suggestion.payload);

  const resolved = (outcome: SuggestionOutcome) => {
    options.onResolved?.(outcome, suggestion.id);
    removeSuggestion(suggestion.meeting_id, suggestion.id);
  };

  const accept = async () => {
    setBusy("confirmed");
    setError(null);
    try {
      await answers.confirmSuggestion(suggestion.id);
      showToast("success", texts.executedTitle, texts.executedText);
      resolved("confirmed");
      requestAnimationFrame(() => closeRef.current());
    } catch (failure) {
      const message = suggestionFailure(failure, texts.confirmFailed);
      setError(message);
      showToast("error", texts.refusedTitle, message);
      setBusy(null);
    }
  };

  const refuse = async () => {
    setBusy("dismissed");
    setError(null);
    try {
      await answers.dismissSuggestion(suggestion.id);
      resolved("dismissed");
      closeRef.current();
    } catch {
      setError(texts.dismissFailed);
      setBusy(null);
    }
  };

  return (
    <Dialog onClose={onClose} labelledBy={titleId} className="suggestion-dialog" boxRef={dialog}>
      <header className="suggestion-dialog__header">
        <AppLetters label={meta.label} color={meta.color} />
        <h2 id={titleId} style={{ color: meta.color }}>{`${meta.label} · ${getSuggestionTaskLabel(suggestion.task_type)}`}</h2>
        <button type="button" className="suggestion-dialog__close" aria-label={texts.close} onClick={onClose}>
          ×
        </button>
      </header>
      <p className="suggestion-dialog__description">{suggestion.description}</p>
      {badge ? (
        <span className={`suggestion-status suggestion-status--${suggestion.status}`} data-status={suggestion.status}>
          {badge}
        </span>
      ) : null}
      {rows.length > 0 ? (
        <dl className="suggestion-dialog__rows">
          {rows.map((row, index) => (
            <div key={`${row.label}-${String(index)}`}>
              <dt>{row.label}</dt>
              <dd>{row.value}</dd>
            </div>
          ))}
        </dl>
      ) : (
        <p className="suggestion-dialog__none">{texts.noDetails}</p>
      )}
      {suggestion.meeting_title ? <p className="suggestion-dialog__meeting">{texts.meeting(suggestion.meeting_title)}</p> : null}
      {error ? (
        <p className="suggestion-error" role="alert">
          {error}
        </p>
      ) : null}
      {answerable ? (
        <footer className="suggestion-dialog__buttons">
          <button type="button" className="suggestion-button" disabled={busy !== null} onClick={() => void refuse()}>
            {busy === "dismissed" ? <span className="kit-spinner kit-spinner--current suggestion-spinner" aria-hidden="true" /> : null}
            {texts.refuse}
          </button>
          <button type="button" className="suggestion-button suggestion-button--primary" style={{ background: meta.color }} disabled={busy !== null} onClick={() => void accept()}>
            {busy === "confirmed" ? <span className="kit-spinner kit-spinner--current suggestion-spinner" aria-hidden="true" /> : null}
            {texts.accept}
          </button>
        </footer>
      ) : null}
    </Dialog>
  );
}
