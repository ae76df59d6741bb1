// The record page's identity card (with its form) and its figures.

import { useEffect, useId, useState } from "react";
import { Link, useLocation } from "react-router";

import { getOrganizationLogoUrl } from "../../data/organizationService";
import { useNotification } from "../../shell/NotificationProvider";
import { OrgLogoBadge } from "../../shell/OrgLogoBadge";
import { formatDate } from "../../ui/format";
import { OrgFigure } from "./OrgFigure";
import { DEFAULT_BRAND, forestAncestors, formatOrgMinutes, logoProblem, orgRecordPath, type OrgForest } from "./organizations";
import type { OrganizationProfile, OrganizationsAdmin } from "./organizationsService";

export function OrganizationIdentity({ profile, forest, admin, onSaved }: { profile: OrganizationProfile; forest: OrgForest; admin: OrganizationsAdmin; onSaved: () => Promise<void> }) {
  const { node } = profile;
  const notify = useNotification();
  const location = useLocation();
  const [name, setName] = useState(node.name);
  const [description, setDescription] = useState(node.description ?? "");
  const [logo, setLogo] = useState<File | null>(null);
  const [copied, setCopied] = useState(false);
  const [busy, setBusy] = useState(false);
  const nameId = useId();
  const logoId = useId();
  const descriptionId = useId();
  const depth = forest.depthOf.get(node.id) ?? 0;
  const root = forestAncestors(forest, node.id)[0];
  const code = node.organization_code ?? "";
  const created = node.created_at ? Date.parse(node.created_at) : NaN;

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const choose = (file: File | undefined) => {
    if (!file) return;
    const refused = logoProblem(file, "Image trop volumineuse (max 5 Mo)");
    if (refused) notify.showErrorPopup(refused);
    setLogo(refused ? null : file);
  };
  const save = async () => {
    if (name.trim() === "") {
      notify.showErrorPopup("Le nom est obligatoire");
      return;
    }
    setBusy(true);
    try {
      await admin.updateRecord(node.id, { name: name.trim(), description, logo });
      notify.showSuccessPopup("Organisation mise à jour");
      await onSaved();
    } catch {
      notify.showErrorPopup("Impossible de modifier l'organisation");
    }
    setBusy(false);
  };

  return (
    <section className="admin-card org-identity" aria-label="Identité">
      <div className="org-identity__top">
        <OrgLogoBadge logoUrl={getOrganizationLogoUrl(node.logo_url)} name={node.name} brandColor={node.brand_color || DEFAULT_BRAND} size={56} />
        <h1>{node.name}</h1>
        <span className={node.is_active === false ? "admin-badge admin-badge--grey" : "admin-badge admin-badge--green"}>{node.is_active === false ? "Inactive" : "Active"}</span>
        {depth > 0 ? <span className="admin-badge">{`Niveau ${depth}`}</span> : null}
        {code ? (
          <button
            type="button"
            className="org-code"
            aria-label={`Copier le code ${code}`}
            onClick={() =>
              void navigator.clipboard?.writeText(code).then(
                () => setCopied(true),
                () => undefined,
              )
            }
          >
            {copied ? "Copié" : code}
          </button>
        ) : null}
      </div>
      <div className="org-identity__form">
        <label htmlFor={nameId}>Nom</label>
        <input id={nameId} className="admin-input" value={name} onChange={(event) => setName(event.target.value)} />
        <label htmlFor={logoId}>Logo</label>
        <input id={logoId} type="file" accept="image/*" onChange={(event) => choose(event.target.files?.[0])} />
        <label htmlFor={descriptionId}>Description</label>
        <textarea id={descriptionId} className="admin-input" value={description} onChange={(event) => setDescription(event.target.value)} />
      </div>
      <p className="org-hint">
        {Number.isNaN(created) ? null : <span>{`Créée le ${formatDate(created)} · `}</span>}
        <span>{`ID ${node.id}`}</span>
        {root && root.id !== node.id ? (
          <>
            {" · "}
            <Link to={orgRecordPath(root.id)} state={location.state as unknown}>{`Racine : ${root.name}`}</Link>
          </>
        ) : null}
      </p>
      <button type="button" className="admin-button admin-button--primary" disabled={busy} onClick={() => void save()}>
        Enregistrer les modifications
      </button>
    </section>
  );
}

export function OrganizationFigures({ profile, forest }: { profile: OrganizationProfile; forest: OrgForest }) {
  const { node, members, quota } = profile;
  const summary = quota?.summary;
  const figures: [string, string][] = [
    ["Membres", String(members.length)],
    ["Réunions (30j)", String(node.meeting_count_30d ?? 0)],
    ["Minutes (30j)", formatOrgMinutes(node.minutes_30d)],
    ["Sous-orgs", String(forest.children.get(node.id)?.length ?? 0)],
  ];
  if (summary) {
    figures.push(["Quota mensuel", `${formatOrgMinutes(summary.minutes_used)} utilisées${summary.has_quota ? ` / ${formatOrgMinutes(summary.monthly_minutes_included)} incluses` : ""}`]);
  }
  return (
    <div className="admin-figures org-profile__figures">
      {figures.map(([label, value]) => (
        <OrgFigure key={label} label={label} value={value} />
      ))}
    </div>
  );
}
