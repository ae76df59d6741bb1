// The explorer's two dialogs: deleting an organisation (its
// sub-organisations become roots) and its monthly allowance of hours.

import { useEffect, useId, useState } from "react";

import type { OrgQuota, OrgTreeNode } from "../../data/organizationService";
import { plural } from "../../ui/plural";
import { AdminModal, AskDialog } from "../../ui/AskDialog";
import { formatOrgMinutes, parseQuotaHours, quotaHoursField } from "./organizations";
import { failureText, type OrganizationsAdmin } from "./organizationsService";
import { AlertText } from "../../ui/AlertText";

export function DeleteOrgDialog({ node, subOrgs, admin, onClose, onDeleted }: { node: OrgTreeNode; subOrgs: number; admin: OrganizationsAdmin; onClose: () => void; onDeleted: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const remove = async () => {
    setBusy(true);
    setError(null);
    try {
      await admin.orgs.deleteOrganization(node.id);
      onDeleted();
    } catch (failure) {
      setError(failureText(failure, "Échec de la suppression."));
      setBusy(false);
    }
  };
  return (
    <AskDialog open title={`Supprimer « ${node.name} » ?`} yesLabel="Supprimer" busy={busy} onYes={() => void remove()} onNo={() => (busy ? undefined : onClose())}>
      <p>Cette action est irréversible. Les meetings des membres restent intacts.</p>
      {subOrgs > 0 ? <p className="admin-error admin-error--warning">{`⚠️ ${subOrgs} ${plural(subOrgs, "sous-organisation")} deviendront racines après suppression.`}</p> : null}
      <AlertText className="admin-error" text={error} />
    </AskDialog>
  );
}

export function QuotaDialog({ node, admin, onClose, onSaved }: { node: OrgTreeNode; admin: OrganizationsAdmin; onClose: () => void; onSaved: () => void }) {
  const [quota, setQuota] = useState<OrgQuota | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [hours, setHours] = useState("");
  const [notes, setNotes] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const hoursId = useId();
  const notesId = useId();

  useEffect(() => {
    let gone = false;
    admin.orgs.getOrgQuotaAdmin(node.id).then(
      (read) => {
        if (gone) return;
        setQuota(read);
        setHours(quotaHoursField(read.record?.monthly_minutes_included));
        setNotes(read.record?.notes ?? "");
      },
      () => {
        if (!gone) setLoadFailed(true);
      },
    );
    return () => {
      gone = true;
    };
  }, [admin, node.id]);

  const save = async () => {
    const minutes = parseQuotaHours(hours);
    if (minutes === null) {
      setError("Nombre d’heures invalide (entre 0 et 100 000).");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await admin.orgs.setOrgQuotaAdmin(node.id, minutes, notes.trim() === "" ? null : notes.trim());
      onSaved();
    } catch (failure) {
      setError(failureText(failure, "Échec de l’enregistrement."));
      setBusy(false);
    }
  };

  const withdraw = async () => {
    setBusy(true);
    setError(null);
    try {
      await admin.orgs.deleteOrgQuotaAdmin(node.id);
      setAsking(false);
      onSaved();
    } catch (failure) {
      setAsking(false);
      setError(failureText(failure, "Échec du retrait."));
      setBusy(false);
    }
  };

  const summary = quota?.summary;
  return (
    <AdminModal open title={`Pack d'heures — ${node.name}`} onClose={onClose} closable={!busy && !asking}>
      {loadFailed ? <p className="admin-error">Impossible de charger le pack actuel.</p> : null}
      {summary?.has_quota ? (
        <div className="org-quota-summary">
          <p>
            <strong>Pack actuel</strong>
            {summary.inherited ? ` (hérité de ${summary.source_org_name ?? ""})` : ""}
          </p>
          <p>{`${formatOrgMinutes(summary.minutes_used)} utilisés sur ${formatOrgMinutes(summary.monthly_minutes_included)} (${(summary.percent_used || 0).toFixed(1)}%)`}</p>
          <div className="org-bar" aria-hidden="true">
            <div className="org-bar__fill org-bar__fill--blue" style={{ width: `${Math.min(100, Math.max(0, summary.percent_used || 0))}%` }} />
          </div>
        </div>
      ) : null}
      <label htmlFor={hoursId}>Pack mensuel (heures)</label>
      <input id={hoursId} className="admin-input" inputMode="decimal" value={hours} onChange={(event) => setHours(event.target.value)} />
      <p className="org-hint">0 = pas de pack actif. Le pack s'applique au mois calendaire en cours.</p>
      <label htmlFor={notesId}>Notes (optionnel)</label>
      <textarea id={notesId} className="admin-input" maxLength={500} value={notes} onChange={(event) => setNotes(event.target.value)} />
      <p className="org-hint">Le pack est visible côté admin de l'org (barre de progression dans le dashboard). Les sous-orgs héritent automatiquement de ce pack si elles n'ont pas le leur.</p>
      <AlertText className="admin-error" text={error} />
      <div className="admin-modal__buttons">
        {quota?.record ? (
          <button type="button" className="admin-button admin-button--danger" disabled={busy} onClick={() => setAsking(true)}>
            Retirer le pack
          </button>
        ) : null}
        <button type="button" className="admin-button" disabled={busy} onClick={onClose}>
          Annuler
        </button>
        <button type="button" className="admin-button admin-button--primary" disabled={busy} onClick={() => void save()}>
          Enregistrer
        </button>
      </div>
      <AskDialog open={asking} title={`Retirer le pack d'heures de "${node.name}" ?`} yesLabel="Retirer le pack" busy={busy} onYes={() => void withdraw()} onNo={() => setAsking(false)} />
    </AdminModal>
  );
}
