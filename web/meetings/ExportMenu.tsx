// The "Exporter" button and its menu, shared by the transcript's and the
// summary's exports. One item runs at a time: it shows a spinner while its
// work runs and every item stays disabled until it ends. The menu stays open
// for the run (and after it, for an item that says so, as the copy does to
// show that it copied); Escape or a click outside closes it.

import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";

import { usePressOutside } from "../ui/usePressOutside";
import "./exportMenu.css";
import { exportMenuTexts as T } from "./texts";

export interface ExportMenuItem {
  id: string;
  label: string;
  hint?: string;
  // A line above the item.
  separated?: boolean;
  // The menu stays open once the work ended.
  staysOpen?: boolean;
  // The titled group the item belongs to ("Synthèse", "Transcription").
  section?: string;
  run: () => Promise<void>;
}

const MENU_GAP_PX = 4;
const WINDOW_MARGIN_PX = 8;

// Where the open menu sits: under the button, its right edge on the
// button's, above the button when the window has no room below, and always
// inside the window. Placed against the window, no scrolling box (the
// detail's tab, a card of the list) cuts it.
function menuPlace(button: DOMRect, menu: { width: number; height: number }, view: { width: number; height: number }): { top: number; left: number } {
  const below = button.bottom + MENU_GAP_PX;
  const above = button.top - MENU_GAP_PX - menu.height;
  const top = below + menu.height <= view.height - WINDOW_MARGIN_PX || above < WINDOW_MARGIN_PX ? below : above;
  const left = Math.min(Math.max(button.right - menu.width, WINDOW_MARGIN_PX), Math.max(WINDOW_MARGIN_PX, view.width - WINDOW_MARGIN_PX - menu.width));
  return { top: Math.max(WINDOW_MARGIN_PX, Math.min(top, view.height - WINDOW_MARGIN_PX - menu.height)), left };
}

// The items by their section, in order: one group per run of items of the
// same section (items without one make groups without a title).
function groupsOf(items: readonly ExportMenuItem[]): { section?: string; items: ExportMenuItem[] }[] {
  const groups: { section?: string; items: ExportMenuItem[] }[] = [];
  for (const item of items) {
    const last = groups.at(-1);
    if (last && last.section === item.section) last.items.push(item);
    else groups.push({ section: item.section, items: [item] });
  }
  return groups;
}

// `label` names the button and the menu ("Exporter" unless given); `symbol`
// is drawn on the button in place of the label.
export function ExportMenu({ items, label = T.trigger, symbol }: { items: readonly ExportMenuItem[]; label?: string; symbol?: string }) {
  const menuId = useId();
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const anchor = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const busy = useRef(false);
  const list = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<CSSProperties | null>(null);

  // Measured before it is painted, and again as the page scrolls or the
  // window changes size.
  useLayoutEffect(() => {
    if (!open) return undefined;
    const measure = () => {
      const button = trigger.current?.getBoundingClientRect();
      const menu = list.current;
      if (!button || !menu) return;
      const at = menuPlace(button, { width: menu.offsetWidth, height: menu.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
      setPlace({ position: "fixed", top: at.top, left: at.left, right: "auto" });
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
      setPlace(null);
    };
  }, [open]);

  usePressOutside(open, anchor, setOpen);
  useEffect(() => {
    if (open) anchor.current?.querySelector<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')?.focus();
  }, [open]);

  const start = async (item: ExportMenuItem) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(item.id);
    try {
      await item.run();
    } finally {
      busy.current = false;
      setRunning(null);
      if (!item.staysOpen) setOpen(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape" && open) {
      event.stopPropagation();
      setOpen(false);
      trigger.current?.focus();
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    const entries = [...(anchor.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
    if (entries.length === 0) return;
    event.preventDefault();
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    entries[(at + step + entries.length) % entries.length]?.focus();
  };

  return (
    <div className="export-menu" ref={anchor} onKeyDown={onKeyDown}>
      <button
        ref={trigger}
        type="button"
        className="export-menu-trigger"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={symbol === undefined ? undefined : label}
        onClick={() => setOpen(!open)}
      >
        {symbol ?? label}
      </button>
      {open ? (
        <div ref={list} id={menuId} className="kit-dropdown export-menu-list" role="menu" aria-label={label} style={place ?? { position: "fixed" }}>
          {groupsOf(items).map((group, index) => {
            const entries = group.items.map((item) => (
              <div key={item.id} role="none" className={item.separated ? "export-menu-separated" : undefined}>
                <button type="button" role="menuitem" disabled={running !== null} aria-busy={running === item.id} onClick={() => void start(item)}>
                  {running === item.id ? <span className="kit-spinner kit-spinner--small export-menu-spinner" aria-hidden="true" /> : null}
                  <span className="export-menu-item-text">
                    <span>{item.label}</span>
                    {item.hint ? <span className="export-menu-hint">{item.hint}</span> : null}
                  </span>
                </button>
              </div>
            ));
            if (group.section === undefined) return entries;
            return (
              <div key={`section-${String(index)}`} role="group" aria-label={group.section} className={index > 0 ? "export-menu-separated" : undefined}>
                <div className="export-menu-section" aria-hidden="true">
                  {group.section}
                </div>
                {entries}
              </div>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
