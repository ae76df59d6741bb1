// A list of users that draws only the rows in view, so that ten thousand of
// them cost what twenty do: one choice (the transcription provider's user)
// or several (the Word Boost users), by pointer or keyboard. The list itself
// takes the focus; the arrows, Page Up/Down, Home and End move the active
// row and Enter or Space picks it.

import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import { nextActiveIndex } from "./listboxKeys";
import type { AdminUser } from "./users";

export const USER_ROW_PX = 34;
const ROWS_IN_VIEW = 9;
const OVERSCAN = 6;

export interface UserListboxProps {
  id: string;
  labelledBy: string;
  users: readonly AdminUser[];
  isSelected: (user: AdminUser) => boolean;
  onPick: (user: AdminUser) => void;
  rowText: (user: AdminUser) => string;
  multiple?: boolean;
  // With one choice: the chosen user, scrolled into view when it is listed.
  chosenId?: string;
}

const idOf = (user: AdminUser | undefined): string | null => (user === undefined ? null : String(user.id));

export default function UserListbox({ id, labelledBy, users, isSelected, onPick, rowText, multiple = false, chosenId = "" }: UserListboxProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // The active row is kept by user, so that it stays on the same person
  // while the filter changes.
  const [activeId, setActiveId] = useState<string | null>(null);
  // eslint-disable-next-line react-hooks/incompatible-library -- the rows are drawn from its answers each render
  const virtualizer = useVirtualizer({
    count: users.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => USER_ROW_PX,
    overscan: OVERSCAN,
  });

  const activeIndex = activeId === null ? -1 : users.findIndex((user) => String(user.id) === activeId);
  const chosenIndex = chosenId === "" ? -1 : users.findIndex((user) => String(user.id) === chosenId);

  useEffect(() => {
    if (chosenIndex >= 0) virtualizer.scrollToIndex(chosenIndex, { align: "auto" });
  }, [chosenIndex, virtualizer]);

  const moveTo = (index: number) => {
    setActiveId(idOf(users[index]));
    virtualizer.scrollToIndex(index, { align: "auto" });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (users.length === 0) return;
    const from = activeIndex >= 0 ? activeIndex : chosenIndex;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      const user = users[from];
      if (user) onPick(user);
      else moveTo(0);
      return;
    }
    const next = nextActiveIndex(event.key, from, users.length, ROWS_IN_VIEW - 1);
    if (next === null) return;
    event.preventDefault();
    moveTo(next);
  };

  const optionId = (index: number) => `${id}-option-${String(index)}`;
  const rows = virtualizer.getVirtualItems();
  const activeDrawn = activeIndex >= 0 && rows.some((row) => row.index === activeIndex);

  return (
    <div
      ref={scroller}
      id={id}
      role="listbox"
      aria-labelledby={labelledBy}
      aria-multiselectable={multiple || undefined}
      aria-activedescendant={activeDrawn ? optionId(activeIndex) : undefined}
      tabIndex={0}
      className="admin-listbox"
      style={{ maxHeight: USER_ROW_PX * ROWS_IN_VIEW }}
      onKeyDown={onKeyDown}
      onFocus={() => {
        if (activeIndex < 0 && users.length > 0) setActiveId(idOf(users[Math.max(chosenIndex, 0)]));
      }}
    >
      <div role="presentation" style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {rows.map((row) => {
          const user = users[row.index];
          if (!user) return null;
          const selected = isSelected(user);
          return (
            <div
              key={String(user.id)}
              id={optionId(row.index)}
              role="option"
              aria-selected={selected}
              aria-setsize={users.length}
              aria-posinset={row.index + 1}
              data-active={row.index === activeIndex || undefined}
              className="admin-listbox__option"
              style={{ height: USER_ROW_PX, transform: `translateY(${String(row.start)}px)` }}
              onClick={() => {
                setActiveId(String(user.id));
                onPick(user);
              }}
            >
              {multiple ? <span className="admin-listbox__check" aria-hidden="true" /> : null}
              <span className="admin-listbox__text">{rowText(user)}</span>
            </div>
          );
        })}
      </div>
    </div>
  );
}
