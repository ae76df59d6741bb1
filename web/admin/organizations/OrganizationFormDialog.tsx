// The card view's form to create an organisation or change one: name,
// description and logo.

import { useEffect, useId, useMemo, useState } from "react";

import type { OrgTreeNode } from "../../data/organizationService";
import { AdminModal } from "../../ui/AskDialog";
import { logoProblem } from "./organizations";
import { failureText, type OrganizationsAdmin } from "./organizationsService";
import { AlertText } from "../../ui/AlertText";

export interface OrganizationFormDialogProps {
  // The organisation changed; none to create one.
  node: OrgTreeNode | null;
  admin: OrganizationsAdmin;
  onClose: () => void;
  onDone: (message: string) => void;
  onFailed: (message: string) => void;
}

export function OrganizationFormDialog({ node, admin, onClose, onDone, onFailed }: OrganizationFormDialogProps) {
  const [name, setName] = useState(node?.name ?? "");
  const [description, setDescription] = useState(node?.description ?? "");
  const [logo, setLogo] = useState<File | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameId = useId();
  const descriptionId = useId();
  const logoId = useId();

  const preview = useMemo(() => (logo ? URL.createObjectURL(logo) : null), [logo]);
  useEffect(
    () => () => {
      if (preview) URL.revokeObjectURL(preview);
    },
    [preview],
  );

  const choose = (file: File | undefined) => {
    if (!file) return;
    const refused = logoProblem(file, "L'image est trop volumineuse (max 5MB)");
    setProblem(refused);
    setLogo(refused ? null : file);
  };

  const submit = async () => {
    if (node === null && name.trim() === "") {
      setProblem("Le nom est obligatoire");
      return;
    }
    setBusy(true);
    try {
      if (node === null) {
        await admin.orgs.createOrganization({ name: name.trim(), description: description.trim(), logo });
        onDone("Organisation créée avec succès");
      } else {
        await admin.orgs.updateOrganization(node.id, {
          ...(name.trim() !== "" ? { name: name.trim() } : {}),
          ...(description.trim() !== "" ? { description: description.trim() } : {}),
          ...(logo ? { logo } : {}),
        });
        onDone("Organisation modifiée avec succès");
      }
    } catch (error) {
      onFailed(failureText(error, node === null ? "Erreur lors de la création de l'organisation" : "Erreur lors de la modification de l'organisation"));
      setBusy(false);
    }
  };

  return (
    <AdminModal open title={node === null ? "Créer une organisation" : "Modifier l'organisation"} onClose={onClose} closable={!busy}>
      <label htmlFor={nameId}>Nom de l'organisation *</label>
      <input id={nameId} className="admin-input" value={name} onChange={(event) => setName(event.target.value)} />
      <label htmlFor={descriptionId}>Description</label>
      <textarea id={descriptionId} className="admin-input" value={description} onChange={(event) => setDescription(event.target.value)} />
      <label htmlFor={logoId}>{node === null ? "Choisir un logo" : "Changer le logo"}</label>
      <input id={logoId} type="file" accept="image/*" onChange={(event) => choose(event.target.files?.[0])} />
      {preview ? <img className="org-logo-preview" src={preview} alt="" width={64} height={64} /> : null}
      <AlertText className="admin-error" text={problem} />
      <div className="admin-modal__buttons">
        <button type="button" className="admin-button" disabled={busy} onClick={onClose}>
          Annuler
        </button>
        <button type="button" className="admin-button admin-button--primary" disabled={busy} onClick={() => void submit()}>
          {node === null ? "Créer" : "Enregistrer"}
        </button>
      </div>
    </AdminModal>
  );
}
