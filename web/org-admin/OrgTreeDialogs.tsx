// The tree page's forms: a new sub-organisation, and the edit of one (its
// logo uploaded at once, its name and brand colour saved together).

import { useId, useRef, useState, type ChangeEvent } from "react";

import { AdminModal } from "../ui/AskDialog";
import type { OrgAdminService } from "../data/orgAdminService";
import { OrgLogoBadge } from "../shell/OrgLogoBadge";
import { BRAND_COLORS, creationBody, editBody, errorText, isBrandColor, logoProblem, MAX_NAME, nameProblem, nodeName, treeTexts as T, type OrgTreeNode } from "./orgTree";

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

export function CreateSubOrgDialog({ parent, service, onClose, onCreated }: { parent: OrgTreeNode; service: OrgAdminService; onClose: () => void; onCreated: () => void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [color, setColor] = useState("");
  const [sending, setSending] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);

  const submit = () => {
    const refused = nameProblem(name);
    if (refused) {
      setProblem(refused);
      return;
    }
    setSending(true);
    setProblem(null);
    service
      .createSubOrganization(parent.id, creationBody(name, description, color))
      .then(() => {
        setSending(false);
        onCreated();
      })
      .catch(() => {
        setSending(false);
        setProblem(T.createFailed);
      });
  };

  return (
    <AdminModal open title={T.createTitle(nodeName(parent))} onClose={onClose} closable={!sending}>
      <form
        className="org-tree-form"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <label>
          {T.name}
          <input type="text" value={name} maxLength={MAX_NAME} onChange={(event) => setName(event.target.value)} disabled={sending} />
        </label>
        <label>
          {T.description}
          <textarea value={description} onChange={(event) => setDescription(event.target.value)} disabled={sending} rows={3} />
        </label>
        <ColorField value={color} onChange={setColor} hint={T.createHint} />
        {problem ? (
          <p role="alert" className="org-tree-form__error">
            {problem}
          </p>
        ) : null}
        <div className="admin-modal__buttons">
          <button type="button" className="admin-button" onClick={onClose} disabled={sending}>
            {T.cancel}
          </button>
          <button type="submit" className="admin-button admin-button--primary" disabled={sending}>
            {sending ? T.creating : T.create}
          </button>
        </div>
      </form>
    </AdminModal>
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
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [logoError, setLogoError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);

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

  const submit = () => {
    const refused = nameProblem(name);
    if (refused) {
      setProblem(refused);
      return;
    }
    setSaving(true);
    setProblem(null);
    service
      .updateOrg(node.id, editBody(name, color))
      .then(() => {
        setSaving(false);
        onSaved();
      })
      .catch(() => {
        setSaving(false);
        setProblem(T.saveFailed);
      });
  };

  const busy = saving || uploading;
  return (
    <AdminModal open title={T.editTitle} onClose={onClose} closable={!busy}>
      <form
        className="org-tree-form"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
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
            {logoError ? (
              <p role="alert" className="org-tree-form__error">
                {logoError}
              </p>
            ) : null}
          </div>
        </div>
        <label>
          {T.name}
          <input type="text" value={name} maxLength={MAX_NAME} onChange={(event) => setName(event.target.value)} disabled={saving} />
        </label>
        <ColorField value={color} onChange={setColor} hint={T.editHint} />
        {problem ? (
          <p role="alert" className="org-tree-form__error">
            {problem}
          </p>
        ) : null}
        <div className="admin-modal__buttons">
          <button type="button" className="admin-button" onClick={onClose} disabled={busy}>
            {T.cancel}
          </button>
          <button type="submit" className="admin-button admin-button--primary" disabled={busy}>
            {saving ? T.saving : T.save}
          </button>
        </div>
      </form>
    </AdminModal>
  );
}
