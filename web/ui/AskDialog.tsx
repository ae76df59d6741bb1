// The page's yes/no question, shown modally before an action: Escape and
// the backdrop answer no, and the action runs only on yes. And a modal form
// or panel with the same rules, closed by Escape and the backdrop unless it
// says it cannot be closed.

import { useId, useRef, type ReactNode } from "react";

import "./askDialog.css";
import { Dialog } from "./Dialog";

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
  const noButton = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const bodyId = useId();

  return (
    <Dialog open={open} onClose={busy ? undefined : onNo} role="alertdialog" labelledBy={titleId} describedBy={children ? bodyId : undefined} className="admin-modal__dialog" initialFocus={noButton}>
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
    </Dialog>
  );
}

// The one button under a dialog that only shows something: it closes it.
export function CloseButtonRow({ label, onClose }: { label: string; onClose: () => void }) {
  return (
    <div className="admin-modal__buttons">
      <button type="button" className="admin-button" onClick={onClose}>
        {label}
      </button>
    </div>
  );
}

export function AdminModal({
  open,
  title,
  children,
  onClose,
  closable = true,
  wide = false,
  className,
}: {
  open: boolean;
  title: string;
  children: ReactNode;
  onClose: () => void;
  closable?: boolean;
  wide?: boolean;
  className?: string;
}) {
  const titleId = useId();
  return (
    <Dialog
      open={open}
      onClose={closable ? onClose : undefined}
      labelledBy={titleId}
      className={[wide ? "admin-modal__dialog admin-modal__dialog--wide" : "admin-modal__dialog", className].filter(Boolean).join(" ")}
    >
      <h2 id={titleId}>{title}</h2>
      {children}
    </Dialog>
  );
}
