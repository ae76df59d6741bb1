// The settings page over the whole window: a dialog closed by its button,
// the backdrop or Escape; the page behind stops scrolling while it is open.

import { lazy, Suspense, useRef } from "react";

import { Dialog } from "../ui/Dialog";
import { useSettingsModal } from "./settingsModal";
import "./settingsOverlay.css";
import { settingsOverlayTexts } from "./texts";

const SettingsPage = lazy(() => import("./SettingsPage"));
const texts = settingsOverlayTexts;

export default function SettingsOverlay() {
  const { isOpen, close } = useSettingsModal();
  const closeButton = useRef<HTMLButtonElement>(null);

  return (
    <Dialog open={isOpen} onClose={close} label={texts.label} className="settings-overlay__dialog" initialFocus={closeButton} lockScroll>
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
    </Dialog>
  );
}
