// Told when a sidebar entry is chosen while a recording is being sent.

import { useRef } from "react";

import { Dialog } from "../ui/Dialog";
import { frameTexts } from "./texts";

const texts = frameTexts.uploadGuard;

export default function UploadGuardDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const button = useRef<HTMLButtonElement>(null);

  return (
    <Dialog open={open} onClose={onClose} role="alertdialog" labelledBy="upload-guard-title" describedBy="upload-guard-body" className="frame-modal__dialog" initialFocus={button}>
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
    </Dialog>
  );
}
