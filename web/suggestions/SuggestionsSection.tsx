// The actions Vantrel proposes for one meeting, floating over its detail:
// an "analysing" pill while the backend works on them, then a stack of
// cards answered by "Oui" or "Non", or a small pill when collapsed.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import { suggestionsService, type Suggestion } from "../data";
import { useSuggestionAppMeta } from "./suggestionAppMeta";
import { useSuggestionDetailModal, type SuggestionOutcome } from "./SuggestionDetailModal";
import { suggestionFailure } from "./suggestionRules";
import { pendingOnly, useSuggestionsStore } from "./suggestionsStore";
import { analysisOver, EXIT_MS, FOLLOW_UP_READS_MS, readCollapsed, SLIDE_OUT_MS, stackLayout, STEADY_READ_MS, writeCollapsed } from "./suggestionsWidget";
import { suggestionTexts as texts } from "./texts";
import "./suggestions.css";

export interface SuggestionsWidgetService {
  getMeetingSuggestions: (meetingId: string) => Promise<Suggestion[]>;
  ensureMeetingSuggestions: (meetingId: string) => Promise<{ status?: string; run_status?: string } | null>;
  confirmSuggestion: (id: string) => Promise<unknown>;
  dismissSuggestion: (id: string) => Promise<unknown>;
}

const defaultService: SuggestionsWidgetService = {
  getMeetingSuggestions: (id) => suggestionsService.getMeetingSuggestions(id),
  ensureMeetingSuggestions: (id) => suggestionsService.ensureMeetingSuggestions(id),
  confirmSuggestion: (id) => suggestionsService.confirmSuggestion(id),
  dismissSuggestion: (id) => suggestionsService.dismissSuggestion(id),
};

export interface SuggestionsSectionProps {
  meetingId: string;
  hasSummary?: boolean;
  onResolved?: () => void;
  service?: SuggestionsWidgetService;
}

function Sparkle({ color }: { color?: string }) {
  return (
    <svg className="suggestion-sparkle" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" style={color ? { color } : undefined}>
      <path fill="currentColor" d="M12 2l2.2 6.3L20.5 10l-6.3 2.2L12 18.5l-2.2-6.3L3.5 10l6.3-1.7zM19 15l.9 2.1 2.1.9-2.1.9L19 21l-.9-2.1-2.1-.9 2.1-.9z" />
    </svg>
  );
}

interface CardProps {
  suggestion: Suggestion;
  rank: number;
  count: number;
  top: boolean;
  offset: number;
  scale: number;
  leaving: boolean;
  onOpen: () => void;
  onAnswer: (outcome: SuggestionOutcome) => Promise<void>;
}

function SuggestionCard({ suggestion, rank, count, top, offset, scale, leaving, onOpen, onAnswer }: CardProps) {
  const meta = useSuggestionAppMeta(suggestion.app_id);
  const [busy, setBusy] = useState<SuggestionOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);

  const answer = async (outcome: SuggestionOutcome) => {
    setBusy(outcome);
    setError(null);
    try {
      await onAnswer(outcome);
    } catch (failure) {
      setError(suggestionFailure(failure, outcome === "confirmed" ? texts.confirmFailed : texts.dismissFailed));
      setBusy(null);
    }
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onOpen();
  };

  return (
    <article
      className={`suggestion-card${leaving ? " suggestion-card--leaving" : ""}`}
      data-suggestion={suggestion.id}
      style={{ top: offset, transform: leaving ? undefined : `scale(${String(scale)})`, zIndex: 10 - rank }}
      aria-label={texts.from(meta.label)}
      aria-hidden={top ? undefined : true}
      tabIndex={top ? 0 : -1}
      onClick={top ? onOpen : undefined}
      onKeyDown={top ? onKey : undefined}
    >
      <div className="suggestion-card__head">
        <Sparkle color={meta.color} />
        <span className="suggestion-card__from">{texts.from(meta.label)}</span>
        {top && count > 1 ? <span className="suggestion-card__rank">{texts.rank(rank, count)}</span> : null}
      </div>
      <p className="suggestion-card__description">{suggestion.description}</p>
      {top ? (
        <div className="suggestion-card__actions" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
          <button type="button" className="suggestion-card__info" title={texts.details} aria-label={texts.details} onClick={onOpen}>
            i
          </button>
          <button type="button" className="suggestion-button" disabled={busy !== null} onClick={() => void answer("dismissed")}>
            {busy === "dismissed" ? <span className="kit-spinner kit-spinner--current suggestion-spinner" aria-hidden="true" /> : null}
            {texts.no}
          </button>
          <button type="button" className="suggestion-button suggestion-button--primary" disabled={busy !== null} onClick={() => void answer("confirmed")}>
            {busy === "confirmed" ? <span className="kit-spinner kit-spinner--current suggestion-spinner" aria-hidden="true" /> : null}
            {texts.yes}
          </button>
        </div>
      ) : null}
      {top && error ? (
        <p className="suggestion-error" role="alert">
          {error}
        </p>
      ) : null}
    </article>
  );
}

// Each meeting starts afresh: its own list, state and collapsed choice.
export function SuggestionsSection(props: SuggestionsSectionProps) {
  return <MeetingSuggestions key={props.meetingId} {...props} />;
}

function MeetingSuggestions({ meetingId, hasSummary = true, onResolved, service = defaultService }: SuggestionsSectionProps) {
  const detail = useSuggestionDetailModal();
  const setForMeeting = useSuggestionsStore((state) => state.setForMeeting);
  const removeSuggestion = useSuggestionsStore((state) => state.removeSuggestion);
  const [items, setItems] = useState<Suggestion[]>([]);
  const [analysing, setAnalysing] = useState(false);
  const [ensured, setEnsured] = useState(false);
  const [exiting, setExiting] = useState(false);
  const [leaving, setLeaving] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(() => readCollapsed(meetingId));
  const resolvedRef = useRef(onResolved);
  const exitTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => {
    resolvedRef.current = onResolved;
  });

  useEffect(() => (hasSummary && meetingId ? useSuggestionsStore.getState().watch(meetingId) : undefined), [meetingId, hasSummary]);

  useEffect(() => {
    if (!hasSummary || !meetingId) return undefined;
    let gone = false;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const read = async (): Promise<number> => {
      const list = await service.getMeetingSuggestions(meetingId);
      if (gone) return 0;
      const pending = pendingOnly(list);
      setItems(pending);
      setForMeeting(meetingId, list);
      if (pending.length > 0) setAnalysing(false);
      return pending.length;
    };
    const steady = setInterval(() => void read(), STEADY_READ_MS);
    void (async () => {
      const first = await read();
      if (gone) return;
      if (first === 0) setAnalysing(true);
      const reply = await service.ensureMeetingSuggestions(meetingId);
      if (gone) return;
      if (analysisOver(reply, first > 0)) setAnalysing(false);
      for (const delay of FOLLOW_UP_READS_MS) {
        timers.push(
          setTimeout(() => {
            void read().then(() => {
              if (!gone && delay === FOLLOW_UP_READS_MS[FOLLOW_UP_READS_MS.length - 1]) setAnalysing(false);
            });
          }, delay),
        );
      }
      setEnsured(true);
    })();
    return () => {
      gone = true;
      clearInterval(steady);
      for (const timer of timers) clearTimeout(timer);
    };
  }, [meetingId, hasSummary, service, setForMeeting]);

  useEffect(() => () => clearTimeout(exitTimer.current), []);

  if (!hasSummary) return null;

  // The widget stays a moment after its last card has gone.
  const drop = (id: string) => {
    if (items.length === 1 && items[0]?.id === id) {
      setExiting(true);
      clearTimeout(exitTimer.current);
      exitTimer.current = setTimeout(() => setExiting(false), EXIT_MS);
    }
    setItems((list) => list.filter((item) => item.id !== id));
    removeSuggestion(meetingId, id);
    resolvedRef.current?.();
  };

  const answer = async (suggestion: Suggestion, outcome: SuggestionOutcome) => {
    if (outcome === "confirmed") await service.confirmSuggestion(suggestion.id);
    else await service.dismissSuggestion(suggestion.id);
    setLeaving(suggestion.id);
    setTimeout(() => {
      setLeaving(null);
      drop(suggestion.id);
    }, SLIDE_OUT_MS);
  };

  const open = (suggestion: Suggestion) =>
    detail.open(suggestion, {
      onResolved: (_outcome, id) => {
        setItems((list) => list.filter((item) => item.id !== id));
        resolvedRef.current?.();
      },
    });

  const toggle = (next: boolean) => {
    setCollapsed(next);
    writeCollapsed(meetingId, next);
  };

  const count = items.length;
  if (!analysing && count === 0 && !exiting) return null;
  const state = { "data-ensured": ensured ? "true" : "false", "data-analysing": analysing ? "true" : "false" };

  if (count === 0) {
    return (
      <section className="suggestions-widget suggestions-widget--compact" aria-label={texts.widgetLabel} {...state}>
        {analysing ? (
          <button type="button" className="suggestions-pill" disabled title={texts.analysingTitle}>
            <span className="kit-spinner kit-spinner--current suggestion-spinner" aria-hidden="true" />
            {texts.analysing}
          </button>
        ) : null}
      </section>
    );
  }

  if (collapsed) {
    return (
      <section className="suggestions-widget suggestions-widget--compact" aria-label={texts.widgetLabel} {...state}>
        <button type="button" className="suggestions-pill" title={texts.compactTitle} onClick={() => toggle(false)}>
          <Sparkle />
          {texts.compact(count)}
        </button>
      </section>
    );
  }

  const { cards, height } = stackLayout(count);
  return (
    <section className="suggestions-widget" aria-label={texts.widgetLabel} {...state}>
      <header className="suggestions-widget__header">
        <strong>{texts.detected(count)}</strong>
        <button type="button" className="suggestions-widget__collapse" title={texts.collapse} aria-label={texts.collapse} onClick={() => toggle(true)}>
          –
        </button>
      </header>
      <div className="suggestions-widget__stack" style={{ height }}>
        {cards
          .map((card) => ({ card, suggestion: items[card.rank - 1] }))
          .filter((entry): entry is { card: (typeof cards)[number]; suggestion: Suggestion } => entry.suggestion !== undefined)
          .reverse()
          .map(({ card, suggestion }) => (
            <SuggestionCard
              key={suggestion.id}
              suggestion={suggestion}
              rank={card.rank}
              count={count}
              top={card.rank === 1}
              offset={card.offset}
              scale={card.scale}
              leaving={leaving === suggestion.id}
              onOpen={() => open(suggestion)}
              onAnswer={(outcome) => answer(suggestion, outcome)}
            />
          ))}
      </div>
    </section>
  );
}
