// Told when a sidebar entry is chosen while a recording is being sent.

import { useEffect, useRef } from "react";

import { keepFocusInside } from "./focusTrap";
import { frameTexts } from "./texts";

const texts = frameTexts.uploadGuard;

export default function UploadGuardDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    button.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
      else if (dialog.current) keepFocusInside(dialog.current, event);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      opener?.focus();
    };
  }, [open, onClose]);

  if (!open) return null;
  return (
    <div className="frame-modal">
      <div className="frame-modal__backdrop" aria-hidden="true" onClick={onClose} />
      <div ref={dialog} className="frame-modal__dialog" role="alertdialog" aria-modal="true" aria-labelledby="upload-guard-title" aria-describedby="upload-guard-body">
        <div className="frame-modal__sign" aria-hidden="true">
          <svg viewBox="0 0 24 24" width="28" height="28" focusable="false">
            <path d="M12 3l10 18H2zM12 10v5M12 18v.5" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        </div>
        <h2 id="upload-guard-title">{texts.title}</h2>
        <p id="upload-guard-body">{texts.body}</p>
        <p className="frame-modal__warning">{texts.warning}</p>
        <button ref={button} type="button" className="frame-modal__button" onClick={onClose}>
          {texts.understood}
        </button>
      </div>
    </div>
  );
}
