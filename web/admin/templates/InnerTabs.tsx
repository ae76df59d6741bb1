// A strip of tabs inside a tab or a dialog: one stop for the Tab key (the
// chosen tab), the arrows, Home and End move between the tabs and choose
// the one reached.

import { useId, useRef, type KeyboardEvent, type ReactNode } from "react";

export interface InnerTab<Id extends string> {
  id: Id;
  label: string;
}

export function tabPanelId(base: string, id: string): string {
  return `${base}-panel-${id}`;
}

// The tab a key moves to from `index` among `count` tabs, or null for a key
// that does not move.
export function movedTab(key: string, index: number, count: number): number | null {
  if (key === "ArrowRight" || key === "ArrowDown") return (index + 1) % count;
  if (key === "ArrowLeft" || key === "ArrowUp") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

export function InnerTabs<Id extends string>({
  tabs,
  active,
  label,
  onChoose,
  children,
}: {
  tabs: readonly InnerTab<Id>[];
  active: Id;
  label: string;
  onChoose: (id: Id) => void;
  children: ReactNode;
}) {
  const base = useId();
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const next = movedTab(event.key, index, tabs.length);
    const reached = next === null ? undefined : tabs[next];
    if (next === null || !reached) return;
    event.preventDefault();
    onChoose(reached.id);
    buttons.current[next]?.focus();
  };
  return (
    <div className="admin-inner-tabs">
      <div role="tablist" aria-label={label} className="admin-inner-tabs__list">
        {tabs.map((tab, index) => (
          <button
            key={tab.id}
            ref={(node) => {
              buttons.current[index] = node;
            }}
            type="button"
            role="tab"
            id={`${base}-tab-${tab.id}`}
            aria-selected={tab.id === active}
            aria-controls={tabPanelId(base, tab.id)}
            tabIndex={tab.id === active ? 0 : -1}
            className={tab.id === active ? "admin-inner-tab admin-inner-tab--active" : "admin-inner-tab"}
            onClick={() => onChoose(tab.id)}
            onKeyDown={(event) => onKey(event, index)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={tabPanelId(base, active)} aria-labelledby={`${base}-tab-${active}`} className="admin-inner-tabs__panel">
        {children}
      </div>
    </div>
  );
}
