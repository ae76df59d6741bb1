// The page's yes/no question, shown modally before an action: the
// keyboard stays inside, Escape and the backdrop answer no, and the action
// runs only on yes.

import { useEffect, useId, useRef, type ReactNode } from "react";

import { keepFocusInside } from "../layout";

import "./dialogs.css";

export interface AskDialogProps {
  open: boolean;
  title: string;
  children?: ReactNode;
  yesLabel: string;
  noLabel?: string;
  // The label of the yes button while the action runs.
  busyLabel?: string;
  busy?: boolean;
  danger?: boolean;
  // The yes button alone may be switched off (an action that cannot work).
  yesDisabled?: boolean;
  onYes: () => void;
  onNo: () => void;
}

export function AskDialog({ open, title, children, yesLabel, noLabel = "Annuler", busyLabel, busy = false, danger = true, yesDisabled = false, onYes, onNo }: AskDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const noButton = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const bodyId = useId();
  const answerNo = useRef(onNo);
  const running = useRef(busy);
  useEffect(() => {
    answerNo.current = onNo;
    running.current = busy;
  });

  useEffect(() => {
    if (!open) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    noButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        if (!running.current) answerNo.current();
      } else if (box.current) keepFocusInside(box.current, event);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (opener?.isConnected) opener.focus();
    };
  }, [open]);

  if (!open) return null;
  return (
    <div className="admin-modal">
      <div className="admin-modal__backdrop" aria-hidden="true" onClick={() => (busy ? undefined : onNo())} />
      <div ref={box} className="admin-modal__dialog" role="alertdialog" aria-modal="true" aria-labelledby={titleId} aria-describedby={children ? bodyId : undefined} tabIndex={-1}>
        <h2 id={titleId}>{title}</h2>
        {children ? <div id={bodyId}>{children}</div> : null}
        <div className="admin-modal__buttons">
          <button ref={noButton} type="button" className="admin-button" onClick={onNo} disabled={busy}>
            {noLabel}
          </button>
          <button type="button" className={danger ? "admin-button admin-button--danger" : "admin-button admin-button--primary"} onClick={onYes} disabled={busy || yesDisabled}>
            {busy && busyLabel ? busyLabel : yesLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

// A modal form or panel with the same keyboard rules, closed by Escape
// unless it says it cannot be closed.
export function AdminModal({ open, title, children, onClose, closable = true, wide = false, className }: { open: boolean; title: string; children: ReactNode; onClose: () => void; closable?: boolean; wide?: boolean; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const close = useRef({ onClose, closable });
  useEffect(() => {
    close.current = { onClose, closable };
  });
  useEffect(() => {
    if (!open) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        if (close.current.closable) close.current.onClose();
      } else if (box.current) keepFocusInside(box.current, event);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (opener?.isConnected) opener.focus();
    };
  }, [open]);
  if (!open) return null;
  return (
    <div className="admin-modal">
      <div className="admin-modal__backdrop" aria-hidden="true" onClick={() => (closable ? onClose() : undefined)} />
      <div ref={box} className={[wide ? "admin-modal__dialog admin-modal__dialog--wide" : "admin-modal__dialog", className].filter(Boolean).join(" ")} role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </div>
  );
}
