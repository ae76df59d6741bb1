// The banners above the page, the most urgent first. Each slot's banner is
// measured on the next animation frame after anything in the stack changed,
// and at every window resize; only the first two that draw something show,
// the others wait behind a row that offers them.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { chooseNotices } from "./noticeChoice";
import "./notices.css";
import { noticeTexts as texts } from "./texts";

export { NOTICE_PRIORITY, MAX_VISIBLE_NOTICES, chooseNotices, type NoticeSlotId } from "./noticeChoice";

export interface NoticeSlot {
  id: string;
  priority: number;
  element: ReactNode;
}

type Heights = Readonly<Record<string, number>>;

const sameHeights = (a: Heights, b: Heights) => {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
};

export default function NoticeStack({ slots }: { slots: NoticeSlot[] }) {
  const column = useRef<HTMLDivElement>(null);
  const banners = useRef(new Map<string, HTMLDivElement>());
  const frame = useRef<number | null>(null);
  const [heights, setHeights] = useState<Heights>({});
  const [expanded, setExpanded] = useState(false);

  // The column in the stack's order; equal ranks keep the order given.
  const ordered = useMemo(
    () =>
      slots
        .map((slot, order) => ({ slot, order }))
        .sort((a, b) => a.slot.priority - b.slot.priority || a.order - b.order)
        .map(({ slot }) => slot),
    [slots],
  );

  const measureSoon = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const measured: Record<string, number> = {};
      for (const [id, banner] of banners.current) measured[id] = banner.getBoundingClientRect().height;
      setHeights((previous) => (sameHeights(previous, measured) ? previous : measured));
    });
  }, []);

  useLayoutEffect(measureSoon, [slots, measureSoon]);

  useEffect(() => {
    const watched = column.current;
    if (!watched) return;
    // A banner that appears, goes or changes its text without a new slot list.
    // The stack's own marks on its slots change nothing to measure.
    const changes = new MutationObserver((records) => {
      if (records.some((record) => record.type !== "attributes" || !(record.target instanceof HTMLElement) || record.target.dataset.noticeSlot === undefined)) measureSoon();
    });
    changes.observe(watched, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["class", "style", "hidden"] });
    window.addEventListener("resize", measureSoon);
    return () => {
      changes.disconnect();
      window.removeEventListener("resize", measureSoon);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [measureSoon]);

  const choice = chooseNotices(
    ordered.map((slot) => ({ id: slot.id, priority: slot.priority, height: heights[slot.id] ?? 0 })),
    expanded,
  );
  const shown = new Set(choice.visible);
  // Once nothing is left over, the next overflow starts collapsed again.
  if (expanded && choice.hidden === 0) setExpanded(false);

  return (
    <div className="notice-stack">
      <div className="notice-stack__slots" ref={column}>
        {ordered.map((slot) => {
          const visible = shown.has(slot.id);
          return (
            <div key={slot.id} className={visible ? "notice-slot" : "notice-slot notice-slot--hidden"} data-notice-slot={slot.id} aria-hidden={visible ? undefined : true} inert={!visible}>
              <div
                ref={(banner) => {
                  if (banner) banners.current.set(slot.id, banner);
                  else banners.current.delete(slot.id);
                }}
              >
                {slot.element}
              </div>
            </div>
          );
        })}
      </div>
      {choice.hidden > 0 ? (
        <button type="button" className="notice-stack__more" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          {expanded ? texts.hideOthers : texts.othersHidden(choice.hidden)}
        </button>
      ) : null}
    </div>
  );
}
