// A secret the backend shows once (a webhook's signing secret, an API key
// in full): it lives in the dialog's owner's state until the dialog closes,
// and leaves the page only through the copy button, to the clipboard.

import { useEffect, useState } from "react";

import { AdminModal } from "../../ui/AskDialog";
import { CheckIcon, CopyIcon } from "../../ui/icons";

export interface SecretDialogProps {
  title: string;
  hint: string;
  secret: string | null;
  copyLabel: string;
  copiedLabel: string;
  closeLabel: string;
  onClose: () => void;
}

export function SecretDialog({ title, hint, secret, copyLabel, copiedLabel, closeLabel, onClose }: SecretDialogProps) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    if (!secret) return;
    void navigator.clipboard?.writeText(secret).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  return (
    <AdminModal open={secret !== null} title={title} onClose={onClose}>
      <p>{hint}</p>
      <code className="secret-value">{secret}</code>
      <div className="admin-modal__buttons">
        <button type="button" className="admin-button" onClick={copy} aria-label={copied ? copiedLabel : copyLabel}>
          {copied ? <CheckIcon size={16} /> : <CopyIcon size={16} />} {copied ? copiedLabel : copyLabel}
        </button>
        <button type="button" className="admin-button admin-button--primary" onClick={onClose}>
          {closeLabel}
        </button>
      </div>
    </AdminModal>
  );
}
