// The settings page over the whole window: a dialog that keeps the
// keyboard inside, closed by its button, the backdrop or Escape, and that
// gives the focus back to whatever opened it.

import { lazy, Suspense, useEffect, useRef } from "react";

import { keepFocusInside } from "./focusTrap";
import { useSettingsModal } from "./settingsModal";
import { frameTexts } from "./texts";

const SettingsPage = lazy(() => import("./SettingsPage"));
const texts = frameTexts.settingsOverlay;

export default function SettingsOverlay() {
  const { isOpen, close } = useSettingsModal();
  const dialog = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!isOpen) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    closeButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close();
        return;
      }
      if (dialog.current) keepFocusInside(dialog.current, event);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.body.style.overflow = overflow;
      opener?.focus();
    };
  }, [isOpen, close]);

  if (!isOpen) return null;
  return (
    <div className="settings-overlay">
      <div className="settings-overlay__backdrop" aria-hidden="true" onClick={close} />
      <div ref={dialog} className="settings-overlay__dialog" role="dialog" aria-modal="true" aria-label={texts.label} tabIndex={-1}>
        <button ref={closeButton} type="button" className="settings-overlay__close frame-icon-button" aria-label={texts.close} onClick={close}>
          <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
            <path d="M6 6l12 12M18 6L6 18" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
        </button>
        <div className="settings-overlay__body">
          <Suspense fallback={null}>
            <SettingsPage />
          </Suspense>
        </div>
      </div>
    </div>
  );
}
