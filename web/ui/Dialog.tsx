// The page's one modal dialog. Every dialog is drawn into one modal root at
// the end of the document, each in its own layer added when it opens, so a
// dialog opened from inside another lies above it. The layer holds the
// dimmed backdrop and the box; the last dialog opened answers the keyboard
// alone: Tab stays inside it, Escape closes it when it allows it. The focus
// goes to the dialog when it opens and back to whatever opened it when it
// closes. Questions (role "alertdialog") sit on the alert layer, above the
// other dialogs.

import { useEffect, useRef, useState, type HTMLAttributes, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";

import { keepFocusInside } from "./focusTrap";
import "./dialog.css";

export const MODAL_ROOT_ID = "modal-root";

function modalRoot(): HTMLElement {
  let root = document.getElementById(MODAL_ROOT_ID);
  if (!root) {
    root = document.createElement("div");
    root.id = MODAL_ROOT_ID;
    document.body.append(root);
  }
  return root;
}

type Level = "modal" | "alert";

interface OpenDialog {
  level: Level;
  box: () => HTMLElement | null;
}

// What had the focus when each layer joined the root.
const openers = new WeakMap<HTMLElement, Element | null>();

// The dialogs open now, in the order they opened.
const openDialogs: OpenDialog[] = [];

// The one that answers the keyboard: the last opened on the highest layer.
function topDialog(): OpenDialog | undefined {
  const alerts = openDialogs.filter((entry) => entry.level === "alert");
  const candidates = alerts.length > 0 ? alerts : openDialogs;
  return candidates[candidates.length - 1];
}

export interface DialogProps {
  open?: boolean;
  // Escape and a click on the backdrop close through this; absent, the
  // dialog is closed only by its own controls.
  onClose?: () => void;
  closeOnBackdrop?: boolean;
  closeOnEscape?: boolean;
  role?: "dialog" | "alertdialog";
  label?: string;
  labelledBy?: string;
  describedBy?: string;
  // The box's classes: its size, its surface and its padding.
  className?: string;
  // The layer's classes, for a box that is not centred (a side panel).
  layerClassName?: string;
  // Focused on opening, else the box itself (unless something inside took
  // the focus already).
  initialFocus?: RefObject<HTMLElement | null>;
  boxRef?: RefObject<HTMLDivElement | null>;
  // The page behind stops scrolling while the dialog is open.
  lockScroll?: boolean;
  boxProps?: Omit<HTMLAttributes<HTMLDivElement>, "role" | "className" | "children">;
  children: ReactNode;
}

export function Dialog({
  open = true,
  onClose,
  closeOnBackdrop = true,
  closeOnEscape = true,
  role = "dialog",
  label,
  labelledBy,
  describedBy,
  className,
  layerClassName,
  initialFocus,
  boxRef,
  lockScroll = false,
  boxProps,
  children,
}: DialogProps) {
  const ownBox = useRef<HTMLDivElement>(null);
  const box = boxRef ?? ownBox;
  const [host] = useState(() => document.createElement("div"));
  const level: Level = role === "alertdialog" ? "alert" : "modal";
  const latest = useRef({ onClose, closeOnEscape, initialFocus });
  useEffect(() => {
    latest.current = { onClose, closeOnEscape, initialFocus };
  });

  // The layer joins the root as the dialog opens, before its content
  // mounts, so that a field focused on mounting is already in the page;
  // the opener is taken then too, before the opening removes it (a menu's
  // entry).
  if (open && !host.isConnected) {
    openers.set(host, document.activeElement);
    modalRoot().append(host);
  }

  useEffect(() => {
    if (!open) return undefined;
    if (!host.isConnected) modalRoot().append(host);
    const entry: OpenDialog = { level, box: () => box.current };
    openDialogs.push(entry);
    const opener = openers.get(host);
    const back = opener instanceof HTMLElement ? opener : null;
    const wanted = latest.current.initialFocus?.current;
    if (wanted) wanted.focus();
    else if (!(document.activeElement && box.current?.contains(document.activeElement))) box.current?.focus();
    const overflow = document.body.style.overflow;
    if (lockScroll) document.body.style.overflow = "hidden";
    const onKey = (event: KeyboardEvent) => {
      if (topDialog() !== entry) return;
      if (event.key === "Escape") {
        // A control inside that used the key for itself (a menu it closed)
        // marked it used.
        if (event.defaultPrevented) return;
        const { onClose: close, closeOnEscape: escapes } = latest.current;
        if (close && escapes) {
          event.preventDefault();
          close();
        }
      } else if (box.current) keepFocusInside(box.current, event);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      openDialogs.splice(openDialogs.indexOf(entry), 1);
      if (lockScroll) document.body.style.overflow = overflow;
      host.remove();
      // Back to whatever opened it, else into the dialog it was opened over.
      if (back?.isConnected && back !== document.body) back.focus();
      else topDialog()?.box()?.focus();
    };
  }, [open, host, level, lockScroll, box]);

  if (!open) return null;
  const layerClasses = ["ui-dialog-layer", level === "alert" ? "ui-dialog-layer--alert" : null, layerClassName].filter(Boolean).join(" ");
  return createPortal(
    <div className={layerClasses} data-dialog-layer="">
      <div className="ui-dialog-backdrop" aria-hidden="true" onClick={closeOnBackdrop && onClose ? onClose : undefined} />
      <div
        {...boxProps}
        ref={box}
        className={className ? `ui-dialog-box ${className}` : "ui-dialog-box"}
        role={role}
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        tabIndex={-1}
      >
        {children}
      </div>
    </div>,
    host,
  );
}
