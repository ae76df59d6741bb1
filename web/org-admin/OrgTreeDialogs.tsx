// The tree page's forms: a new sub-organisation, and the edit of one (its
// logo uploaded at once, its name and brand colour saved together).

import { useId, useRef, useState, type ChangeEvent, type ReactNode } from "react";

import { AlertText } from "../ui/AlertText";
import { AdminModal } from "../ui/AskDialog";
import { DialogFooterButtons } from "../ui/DialogFooterButtons";
import type { OrgAdminService } from "../data/orgAdminService";
import { OrgLogoBadge } from "../shell/OrgLogoBadge";
import { BRAND_COLORS, creationBody, editBody, errorText, isBrandColor, logoProblem, MAX_NAME, nameProblem, nodeName, treeTexts as T, type OrgTreeNode } from "./orgTree";

import "./orgPage.css";

function ColorField({ value, onChange, hint }: { value: string; onChange: (value: string) => void; hint: string }) {
  const hintId = useId();
  return (
    <fieldset className="org-tree-form__colors" aria-describedby={hintId}>
      <legend>{T.brandColor}</legend>
      <div className="org-tree-form__swatches">
        <button type="button" className="org-tree-swatch org-tree-swatch--none" aria-pressed={value === ""} aria-label={T.noColor} onClick={() => onChange("")}>
          {T.noColor}
        </button>
        {BRAND_COLORS.map((color) => (
          <button key={color} type="button" className="org-tree-swatch" style={{ background: color }} aria-pressed={value === color} aria-label={color} onClick={() => onChange(color)} />
        ))}
      </div>
      <input type="text" aria-label={T.colorText} value={value} placeholder="#RRGGBB" maxLength={7} onChange={(event) => onChange(event.target.value)} />
      <small id={hintId}>{hint}</small>
    </fieldset>
  );
}

// A form whose name is checked before it is sent: the refusal, or the
// backend's failure, becomes its problem; `onDone` follows a success.
function useNamedSend(name: string, failedText: string, onDone: () => void) {
  const [sending, setSending] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const submit = (send: () => Promise<unknown>) => {
    const refused = nameProblem(name);
    if (refused) {
      setProblem(refused);
      return;
    }
    setSending(true);
    setProblem(null);
    send()
      .then(() => {
        setSending(false);
        onDone();
      })
      .catch(() => {
        setSending(false);
        setProblem(failedText);
      });
  };
  return { sending, problem, submit };
}

function NameField({ value, onChange, disabled }: { value: string; onChange: (value: string) => void; disabled: boolean }) {
  return (
    <label>
      {T.name}
      <input type="text" value={value} maxLength={MAX_NAME} onChange={(event) => onChange(event.target.value)} disabled={disabled} />
    </label>
  );
}

// The dialog and form both dialogs are: their fields, then the problem and the buttons.
function TreeFormDialog({
  title,
  busy,
  problem,
  confirm,
  onClose,
  onSubmit,
  children,
}: {
  title: string;
  busy: boolean;
  problem: string | null;
  confirm: string;
  onClose: () => void;
  onSubmit: () => void;
  children: ReactNode;
}) {
  return (
    <AdminModal open title={title} onClose={onClose} closable={!busy}>
      <form
        className="org-form"
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        {children}
        <AlertText text={problem} className="org-tree-form__error" />
        <DialogFooterButtons cancel={T.cancel} onCancel={onClose} confirm={confirm} busy={busy} />
      </form>
    </AdminModal>
  );
}

export function CreateSubOrgDialog({ parent, service, onClose, onCreated }: { parent: OrgTreeNode; service: OrgAdminService; onClose: () => void; onCreated: () => void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [color, setColor] = useState("");
  const { sending, problem, submit } = useNamedSend(name, T.createFailed, onCreated);

  return (
    <TreeFormDialog
      title={T.createTitle(nodeName(parent))}
      busy={sending}
      problem={problem}
      confirm={sending ? T.creating : T.create}
      onClose={onClose}
      onSubmit={() => submit(() => service.createSubOrganization(parent.id, creationBody(name, description, color)))}
    >
      <NameField value={name} onChange={setName} disabled={sending} />
      <label>
        {T.description}
        <textarea value={description} onChange={(event) => setDescription(event.target.value)} disabled={sending} rows={3} />
      </label>
      <ColorField value={color} onChange={setColor} hint={T.createHint} />
    </TreeFormDialog>
  );
}

export function EditOrgDialog({
  node,
  look,
  service,
  onClose,
  onSaved,
  onLogoChanged,
}: {
  node: OrgTreeNode;
  look: { logoUrl: string | null; brandColor: string | null };
  service: OrgAdminService;
  onClose: () => void;
  onSaved: () => void;
  onLogoChanged: () => void;
}) {
  const [name, setName] = useState(nodeName(node));
  const [color, setColor] = useState(typeof node.brand_color === "string" ? node.brand_color : "");
  const [uploading, setUploading] = useState(false);
  const [logoError, setLogoError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const { sending: saving, problem, submit } = useNamedSend(name, T.saveFailed, onSaved);

  const pickLogo = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    const refused = logoProblem(file);
    if (refused) {
      setLogoError(refused);
      return;
    }
    setLogoError(null);
    setUploading(true);
    service
      .uploadOrgLogo(node.id, file)
      .then(() => onLogoChanged())
      .catch((error: unknown) => setLogoError(T.uploadFailed(errorText(error))))
      .finally(() => setUploading(false));
  };

  const busy = saving || uploading;
  return (
    <TreeFormDialog
      title={T.editTitle}
      busy={busy}
      problem={problem}
      confirm={saving ? T.saving : T.save}
      onClose={onClose}
      onSubmit={() => submit(() => service.updateOrg(node.id, editBody(name, color)))}
    >
      <div className="org-tree-form__logo">
        <OrgLogoBadge logoUrl={look.logoUrl} brandColor={isBrandColor(color) ? color : look.brandColor} name={name || nodeName(node)} size={56} />
        <div>
          <button type="button" className="admin-button" onClick={() => picker.current?.click()} disabled={busy}>
            {uploading ? T.uploading : T.changeLogo}
          </button>
          <input ref={picker} type="file" accept="image/*" hidden aria-label={T.changeLogo} onChange={pickLogo} />
          <small>{T.logoHint}</small>
          <small>{T.logoAdvice}</small>
          <AlertText text={logoError} className="org-tree-form__error" />
        </div>
      </div>
      <NameField value={name} onChange={setName} disabled={saving} />
      <ColorField value={color} onChange={setColor} hint={T.editHint} />
    </TreeFormDialog>
  );
}
