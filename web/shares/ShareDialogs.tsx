// The dialogs of an outgoing meeting share in a contact conversation: the
// permissions (reader or editor, with or without the transcript) and the
// revocation, asked first.

import { useState } from "react";

import { AdminModal, AskDialog } from "../ui/AskDialog";
import { DialogFooterButtons } from "../ui/DialogFooterButtons";
import type { ShareGrant, ShareRole } from "../data";
import { sharesTexts as T } from "./texts";

export function SharePermissionsDialog({ title, initial, onSave, onClose }: { title: string; initial: ShareGrant; onSave: (grant: ShareGrant) => Promise<void>; onClose: () => void }) {
  const [role, setRole] = useState<ShareRole>(initial.role);
  const [includeTranscript, setIncludeTranscript] = useState(initial.includeTranscript);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    try {
      await onSave({ role, includeTranscript });
    } finally {
      setSaving(false);
    }
  };
  const roles: { value: ShareRole; label: string; line: string }[] = [
    { value: "reader", label: T.reader, line: T.readerLine },
    { value: "editor", label: T.editor, line: T.editorLine },
  ];
  return (
    <AdminModal open title={T.editPermissions} onClose={onClose} closable={!saving}>
      <p className="shares-muted">{title}</p>
      <fieldset className="shares-choices">
        {roles.map((choice) => (
          <label key={choice.value}>
            <input type="radio" name="share-role" checked={role === choice.value} disabled={saving} onChange={() => setRole(choice.value)} />
            <span>
              <strong>{choice.label}</strong> <span className="shares-muted">{choice.line}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <label className="shares-choices">
        <input type="checkbox" checked={includeTranscript} disabled={saving} onChange={(event) => setIncludeTranscript(event.target.checked)} />
        <span>
          <strong>{T.includeTranscript}</strong> <span className="shares-muted">{T.includeTranscriptLine}</span>
        </span>
      </label>
      <DialogFooterButtons cancel={T.cancel} onCancel={onClose} confirm={saving ? T.saving : T.save} onConfirm={() => void save()} busy={saving} />
    </AdminModal>
  );
}

export function RevokeShareDialog({ contactName, title, onYes, onNo }: { contactName: string | null; title: string | null; onYes: () => Promise<void>; onNo: () => void }) {
  const [busy, setBusy] = useState(false);
  const yes = async () => {
    setBusy(true);
    try {
      await onYes();
    } finally {
      setBusy(false);
    }
  };
  return (
    <AskDialog open title={T.revokeTitle} yesLabel={T.revoke} noLabel={T.cancel} busyLabel={T.revoking} busy={busy} onYes={() => void yes()} onNo={onNo}>
      <p>{T.revokeText(contactName || T.yourContact, title || T.thisMeeting)}</p>
    </AskDialog>
  );
}
