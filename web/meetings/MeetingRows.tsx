// The cards of "Mes échanges" in their day groups, drawn only where the list
// is scrolled to: the list may hold thousands of cards once scrolled far,
// the page only the few rows in view and some either side. Each group's
// heading is a row of its own; the rows in view sit in their group's
// section (a section draws no box of its own). The row holding the focus
// stays drawn wherever the list is scrolled, so Tab and Shift+Tab go on
// from it; each card says its place among the cards loaded.

import { defaultRangeExtractor, useVirtualizer, type Range, type VirtualItem } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";

import type { Meeting } from "../data";
import { groupCount, type DayGroup } from "./exchangesRules";
import { MeetingCard, type CardActions } from "./MeetingCard";

// A first guess at each row's height, corrected once the row is drawn.
const HEADING_PX = 46;
const CARD_PX = 86;
// The rows drawn beyond each edge of the view.
const OVERSCAN_ROWS = 8;

type Row = { group: DayGroup; heading: true } | { group: DayGroup; heading: false; meeting: Meeting; place: number };

function rowsOf(groups: readonly DayGroup[]): Row[] {
  const rows: Row[] = [];
  let place = 0;
  for (const group of groups) {
    rows.push({ group, heading: true });
    for (const meeting of group.meetings) rows.push({ group, heading: false, meeting, place: ++place });
  }
  return rows;
}

// The list's top within the scroller, read again whenever what is above it
// changes size.
function useOffsetWithin(inner: RefObject<HTMLDivElement | null>, above: RefObject<HTMLDivElement | null>): number {
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const read = () => setOffset(inner.current?.offsetTop ?? 0);
    read();
    const element = above.current;
    if (!element || typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, [inner, above]);
  return offset;
}

interface Props {
  groups: readonly DayGroup[];
  now: number;
  actions: CardActions;
  // The scroller (positioned, so that offsets are read within it) and what
  // it shows above the cards.
  scroller: RefObject<HTMLDivElement | null>;
  above: RefObject<HTMLDivElement | null>;
}

export function MeetingRows({ groups, now, actions, scroller, above }: Props) {
  const rows = useMemo(() => rowsOf(groups), [groups]);
  const cards = rows.length - groups.length;
  const inner = useRef<HTMLDivElement>(null);
  const offset = useOffsetWithin(inner, above);
  const focused = useRef<number | null>(null);

  const rangeExtractor = useCallback((range: Range) => {
    const drawn = defaultRangeExtractor(range);
    const keep = focused.current;
    if (keep === null || keep >= range.count || drawn.includes(keep)) return drawn;
    return [...drawn, keep].sort((a, b) => a - b);
  }, []);

  // Kept while the rows stay the same: the virtualiser lays every loaded row
  // out again (a key and a size a row) whenever the key function changes,
  // and the list renders each time the rows in view change as it scrolls.
  const estimateSize = useCallback((index: number) => (rows[index]?.heading === false ? CARD_PX : HEADING_PX), [rows]);
  const getItemKey = useCallback(
    (index: number) => {
      const row = rows[index];
      if (!row) return index;
      return row.heading ? `day:${row.group.key}` : `card:${row.meeting.id}`;
    },
    [rows],
  );

  // eslint-disable-next-line react-hooks/incompatible-library -- the rows are drawn from its answers each render
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN_ROWS,
    scrollMargin: offset,
    rangeExtractor,
  });

  // The drawn rows, run by run of one group (groups are contiguous, so a
  // group has one run).
  const runs: { group: DayGroup; items: VirtualItem[] }[] = [];
  for (const item of virtualizer.getVirtualItems()) {
    const row = rows[item.index];
    if (!row) continue;
    const last = runs.at(-1);
    if (last && last.group.key === row.group.key) last.items.push(item);
    else runs.push({ group: row.group, items: [item] });
  }

  return (
    <div
      ref={inner}
      className="meeting-rows"
      style={{ height: virtualizer.getTotalSize() }}
      onFocus={(event) => {
        const index = (event.target as HTMLElement).closest<HTMLElement>("[data-index]")?.dataset.index;
        focused.current = index === undefined ? null : Number(index);
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) focused.current = null;
      }}
    >
      {runs.map(({ group, items }) => (
        <section key={group.key} className="day-group" aria-label={group.label}>
          {items.map((item) => {
            const row = rows[item.index];
            if (!row) return null;
            return (
              <div
                key={item.key}
                ref={virtualizer.measureElement}
                data-index={item.index}
                className={row.heading ? "meeting-row day-group-head" : "meeting-row"}
                style={{ transform: `translateY(${String(item.start - offset)}px)` }}
              >
                {row.heading ? (
                  <h2 className="day-heading">
                    {group.label} <span>{groupCount(group.meetings.length)}</span>
                  </h2>
                ) : (
                  <MeetingCard meeting={row.meeting} now={now} actions={actions} position={row.place} setSize={cards} />
                )}
              </div>
            );
          })}
        </section>
      ))}
    </div>
  );
}
