// The connections page's dialogs share one frame: a dimmed backdrop, a
// titled dialog that keeps the keyboard inside, closed by Escape when the
// dialog allows it (a click outside never closes it).

import { useEffect, useId, useRef, type ReactNode } from "react";

import { keepFocusInside } from "./focusTrap";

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
  const dialog = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const textId = useId();
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (escape.current) {
          event.preventDefault();
          escape.current();
        }
      } else if (dialog.current) keepFocusInside(dialog.current, event);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      opener?.focus();
    };
  }, []);

  return (
    <div className="connections-modal">
      <div className="connections-modal__backdrop" aria-hidden="true" />
      <div
        ref={dialog}
        className={`connections-modal__dialog${className ? ` ${className}` : ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={text ? textId : undefined}
        tabIndex={-1}
      >
        <h2 id={titleId}>{title}</h2>
        {text ? <p id={textId} className="connections-modal__text">{text}</p> : null}
        <div className="connections-modal__body">{children}</div>
        {footer ? <div className="connections-modal__footer">{footer}</div> : null}
      </div>
    </div>
  );
}
