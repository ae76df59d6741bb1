// The mark of a meeting card whose meeting has proposed actions waiting:
// the letters of up to two of their applications, in each one's colour,
// and "+n" for the others. The card reads the meeting's suggestions
// through the shared store, so that the detail's widget and the card
// agree, and a yes or a no given in the detail clears the mark; while that
// widget is shown, its reads stand for the card's.

import { useEffect } from "react";

import type { Suggestion } from "../data";
import { cardApps, CARD_READS_MS } from "./cardSuggestionMarks";
import { useSuggestionAppMeta } from "./suggestionAppMeta";
import { useSuggestionsStore } from "./suggestionsStore";
import { suggestionTexts as texts } from "./texts";
import "./suggestions.css";

const NONE: Suggestion[] = [];

function AppMark({ appId }: { appId: string }) {
  const meta = useSuggestionAppMeta(appId);
  return (
    <span className="card-suggestions__app" data-app={appId} style={{ background: meta.color }} aria-hidden="true">
      {meta.label.slice(0, 2).toUpperCase()}
    </span>
  );
}

export interface MeetingSuggestionMarksProps {
  meetingId: string;
  // Only a meeting with a completed summary has actions to propose.
  active: boolean;
}

export function MeetingSuggestionMarks({ meetingId, active }: MeetingSuggestionMarksProps) {
  const items = useSuggestionsStore((state) => state.byMeeting[meetingId]?.items ?? NONE);

  useEffect(() => {
    if (!active || !meetingId) return undefined;
    const timers = CARD_READS_MS.map((delay, round) =>
      setTimeout(() => {
        const store = useSuggestionsStore.getState();
        // The meeting's widget, shown over its detail, reads it meanwhile.
        if (store.watched[meetingId]) return;
        if (round > 0 && (store.byMeeting[meetingId]?.items.length ?? 0) > 0) return;
        // The first read takes a fresh one of the detail's; the next ones look again.
        void store.fetchForMeeting(meetingId, round > 0);
      }, delay),
    );
    return () => {
      for (const timer of timers) clearTimeout(timer);
    };
  }, [meetingId, active]);

  if (!active || items.length === 0) return null;
  const { shown, more } = cardApps(items);
  return (
    <span className="card-suggestions" role="img" title={texts.cardMark} aria-label={texts.cardMark}>
      {shown.map((appId) => (
        <AppMark key={appId} appId={appId} />
      ))}
      {more > 0 ? <span className="card-suggestions__more">{`+${String(more)}`}</span> : null}
    </span>
  );
}
