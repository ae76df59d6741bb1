// The connections page's dialogs share one frame: a titled dialog closed by
// Escape when the dialog allows it (a click outside never closes it).

import { useId, type ReactNode } from "react";

import { Dialog } from "../ui/Dialog";

export interface ConnectionsModalProps {
  title: string;
  text?: string;
  // Escape closes through this; absent, Escape does nothing.
  onEscape?: () => void;
  className?: string;
  children: ReactNode;
  footer?: ReactNode;
}

export function ConnectionsModal({ title, text, onEscape, className, children, footer }: ConnectionsModalProps) {
  const titleId = useId();
  const textId = useId();

  return (
    <Dialog onClose={onEscape} closeOnBackdrop={false} labelledBy={titleId} describedBy={text ? textId : undefined} className={`connections-modal__dialog${className ? ` ${className}` : ""}`}>
      <h2 id={titleId}>{title}</h2>
      {text ? (
        <p id={textId} className="connections-modal__text">
          {text}
        </p>
      ) : null}
      <div className="connections-modal__body">{children}</div>
      {footer ? <div className="connections-modal__footer">{footer}</div> : null}
    </Dialog>
  );
}
