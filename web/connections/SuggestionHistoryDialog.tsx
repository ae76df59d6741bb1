// The history of the actions proposed to the user, by state. Each read
// carries a number: the answer of a read that is no longer the latest (the
// filter changed meanwhile) is dropped. A click on an item opens its
// detail, to be read only.

import { useCallback, useEffect, useRef, useState } from "react";

import { suggestionsService, type Suggestion } from "../data";
import { getSuggestionTaskLabel, statusBadge, useSuggestionDetailModal } from "../suggestions";
import { formatDayShortMonthTime } from "../ui/format";
import { ReadFailed } from "../ui/ReadFailed";
import { ConnectionsModal } from "./ConnectionsModal";
import { historyTexts as texts } from "./texts";

export const HISTORY_PAGE = 30;

const CHIP: Record<string, string> = { executed: "✓", dismissed: "✕", failed: "⚠" };

function when(item: Suggestion): string {
  const time = Date.parse(item.resolved_at ?? item.created_at ?? "");
  return Number.isNaN(time) ? "" : formatDayShortMonthTime(time);
}

export function SuggestionHistoryDialog({ appName, onClose }: { appName: (appId: string) => string; onClose: () => void }) {
  const [filter, setFilter] = useState(0);
  const [items, setItems] = useState<Suggestion[]>([]);
  const [next, setNext] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const sequence = useRef(0);
  const detail = useSuggestionDetailModal();

  const read = useCallback(async (index: number, before: string | null) => {
    const number = ++sequence.current;
    let page;
    try {
      page = await suggestionsService.readSuggestionHistory(texts.filters[index]?.[1] ?? [], HISTORY_PAGE, before);
    } catch {
      if (number !== sequence.current) return;
      setFailed(true);
      setLoading(false);
      return;
    }
    if (number !== sequence.current) return;
    setItems((held) => (before ? [...held, ...page.items] : page.items));
    setNext(page.next_before);
    setFailed(false);
    setLoading(false);
  }, []);

  useEffect(() => {
    void read(filter, null);
  }, [filter, read]);

  const choose = (index: number) => {
    if (index === filter) return;
    setItems([]);
    setNext(null);
    setFailed(false);
    setLoading(true);
    setFilter(index);
  };

  return (
    <ConnectionsModal
      title={texts.title}
      text={texts.text}
      onEscape={onClose}
      className="connections-history"
      footer={
        <button type="button" className="connections-button" onClick={onClose}>
          {texts.close}
        </button>
      }
    >
      <div className="connections-history__filters" role="group" aria-label={texts.filtersLabel}>
        {texts.filters.map(([label], index) => (
          <button key={label} type="button" className="connections-button" aria-pressed={index === filter} onClick={() => choose(index)}>
            {label}
          </button>
        ))}
      </div>
      {loading && items.length === 0 ? (
        <p>{texts.loading}</p>
      ) : failed && items.length === 0 ? (
        // A first read that failed: no empty history.
        <ReadFailed
          text={texts.failed}
          onRetry={() => {
            setFailed(false);
            setLoading(true);
            void read(filter, null);
          }}
          className="connections-history__empty"
          buttonClassName="connections-button"
        />
      ) : items.length === 0 ? (
        <div className="connections-history__empty">
          <strong>{texts.empty}</strong>
          <p>{texts.emptyText}</p>
        </div>
      ) : (
        <ul className="connections-history__items">
          {items.map((item) => {
            const label = appName(item.app_id);
            return (
              <li key={item.id} className="connections-history__item" data-status={item.status}>
                <button type="button" className="connections-history__open" onClick={() => detail.open(item, { readOnly: true })}>
                  <span className="connections-logo connections-logo--letters" aria-hidden="true">
                    {label.slice(0, 2).toUpperCase()}
                  </span>
                  <span className="connections-history__text">
                    <strong>{`${label} · ${getSuggestionTaskLabel(item.task_type)}`}</strong>
                    <span className={`connections-chip connections-chip--${item.status}`}>
                      <span aria-hidden="true">{CHIP[item.status] ?? ""}</span> {statusBadge(item.status) ?? ""}
                    </span>
                    <span className="connections-history__description">{item.description}</span>
                    <small>{[item.meeting_title, when(item)].filter(Boolean).join(" · ")}</small>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {next ? (
        <button type="button" className="connections-button" onClick={() => void read(filter, next)}>
          {texts.more}
        </button>
      ) : null}
    </ConnectionsModal>
  );
}
