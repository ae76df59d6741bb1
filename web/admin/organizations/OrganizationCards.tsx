// The older card view of the organisations: one card each, with the
// creation, change and deletion of an organisation, its members, shared
// meetings and templates, and the way to its record page.

import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";

import { getOrganizationLogoUrl, type OrgTreeNode } from "../../data/organizationService";
import { OrgLogoBadge } from "../../shell/OrgLogoBadge";
import { formatDate } from "../../ui/format";
import { AskDialog } from "../../ui/AskDialog";
import { CardMeetingsDialog, CardMembersDialog, CardTemplatesDialog } from "./OrganizationCardDialogs";
import { OrganizationFormDialog } from "./OrganizationFormDialog";
import { assembleOrgForest, byDepthThenName, DEFAULT_BRAND, orgRecordPath } from "./organizations";
import { meetings30dText, subOrgsText } from "./texts";
import { failureText, organizationsAdmin, type OrganizationsAdmin } from "./organizationsService";

const BACK = "/admin?tab=actions&subtab=organizations";

type Form = { node: OrgTreeNode | null } | null;
type Panel = { kind: "members" | "meetings" | "templates"; node: OrgTreeNode } | null;

export default function OrganizationCards({ admin = organizationsAdmin }: { admin?: OrganizationsAdmin }) {
  const [nodes, setNodes] = useState<OrgTreeNode[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [form, setForm] = useState<Form>(null);
  const [deleting, setDeleting] = useState<OrgTreeNode | null>(null);
  const [panel, setPanel] = useState<Panel>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      const tree = await admin.orgs.getAllOrganizationsTree();
      setNodes(Array.isArray(tree.nodes) ? tree.nodes : []);
    } catch (failure) {
      setError(failureText(failure, "Impossible de charger les organisations"));
    }
  }, [admin]);
  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const forest = useMemo(() => assembleOrgForest(nodes ?? []), [nodes]);
  const cards = useMemo(() => byDepthThenName(forest), [forest]);

  const done = (message: string) => {
    setForm(null);
    setSuccess(message);
    void load();
  };
  const remove = async (node: OrgTreeNode) => {
    setBusy(true);
    try {
      await admin.orgs.deleteOrganization(node.id);
      setSuccess(`Organisation "${node.name}" supprimée avec succès`);
      void load();
    } catch (failure) {
      setError(failureText(failure, "Impossible de supprimer l'organisation"));
    }
    setBusy(false);
    setDeleting(null);
  };

  return (
    <section className="org-cards">
      {error ? <Banner tone="error" text={error} onClose={() => setError(null)} /> : null}
      {success ? <Banner tone="success" text={success} onClose={() => setSuccess(null)} /> : null}
      <header className="org-explorer__head">
        <h2>{`Organisations (${cards.length})`}</h2>
        <button type="button" className="admin-button admin-button--primary" onClick={() => setForm({ node: null })}>
          Créer une organisation
        </button>
      </header>
      {nodes && cards.length === 0 ? (
        <div className="admin-card">
          <p>
            <strong>Aucune organisation</strong>
          </p>
          <p>Créez votre première organisation pour commencer</p>
        </div>
      ) : null}
      <div className="org-cards__grid">
        {cards.map((node) => (
          <OrgCard
            key={node.id}
            node={node}
            forest={forest}
            onEdit={() => setForm({ node })}
            onPanel={(kind) => setPanel({ kind, node })}
            onDelete={() => setDeleting(node)}
            onCopied={() => setSuccess("Code copié dans le presse-papier")}
          />
        ))}
      </div>
      {panel?.kind === "members" ? <CardMembersDialog node={panel.node} admin={admin} onClose={() => setPanel(null)} onDone={setSuccess} onFailed={setError} onChanged={() => void load()} /> : null}
      {panel?.kind === "meetings" ? <CardMeetingsDialog node={panel.node} admin={admin} onClose={() => setPanel(null)} onFailed={setError} /> : null}
      {panel?.kind === "templates" ? <CardTemplatesDialog node={panel.node} admin={admin} onClose={() => setPanel(null)} onDone={setSuccess} onFailed={setError} /> : null}
      {form ? <OrganizationFormDialog node={form.node} admin={admin} onClose={() => setForm(null)} onDone={done} onFailed={setError} /> : null}
      <AskDialog open={deleting !== null} title="Supprimer l'organisation" yesLabel="Supprimer" busy={busy} onYes={() => (deleting ? void remove(deleting) : undefined)} onNo={() => setDeleting(null)}>
        <p>{`Êtes-vous sûr de vouloir supprimer l'organisation ${deleting?.name ?? ""} ? Cette action est définitive et supprimera aussi les partages associés.`}</p>
      </AskDialog>
    </section>
  );
}

function Banner({ tone, text, onClose }: { tone: "error" | "success"; text: string; onClose: () => void }) {
  return (
    <div className={tone === "error" ? "admin-error org-banner" : "org-banner org-banner--success"} role={tone === "error" ? "alert" : "status"}>
      <span>{text}</span>
      <button type="button" className="admin-button" onClick={onClose}>
        Fermer
      </button>
    </div>
  );
}

interface OrgCardProps {
  node: OrgTreeNode;
  forest: ReturnType<typeof assembleOrgForest>;
  onEdit: () => void;
  onPanel: (kind: "members" | "meetings" | "templates") => void;
  onDelete: () => void;
  onCopied: () => void;
}

function OrgCard({ node, forest, onEdit, onPanel, onDelete, onCopied }: OrgCardProps) {
  const navigate = useNavigate();
  const open = (id: string) => void navigate(orgRecordPath(id), { state: { from: BACK } });
  const parentId = forest.parentOf.get(node.id);
  const parent = parentId ? forest.byId.get(parentId) : undefined;
  const children = forest.children.get(node.id) ?? [];
  const code = node.organization_code ?? "";
  const created = node.created_at ? Date.parse(node.created_at) : NaN;
  return (
    <article className="admin-card org-card" aria-label={node.name}>
      <button type="button" className="org-card__open" onClick={() => open(node.id)}>
        <OrgLogoBadge logoUrl={getOrganizationLogoUrl(node.logo_url)} name={node.name} brandColor={node.brand_color || DEFAULT_BRAND} size={40} />
        <strong>{node.name}</strong>
      </button>
      <span className={node.is_active === false ? "admin-badge admin-badge--grey" : "admin-badge admin-badge--green"}>{node.is_active === false ? "Inactive" : "Active"}</span>
      {parent ? <p className="org-hint">{`Sous-org · ${parent.name}`}</p> : null}
      <p>{node.description || "Aucune description"}</p>
      <p className="org-card__figures">
        <span>{`${node.member_count ?? 0} membres`}</span>
        <span>{meetings30dText(node.meeting_count_30d ?? 0)}</span>
        <span>{subOrgsText(children.length)}</span>
      </p>
      {children.length > 0 ? (
        <p className="org-card__children">
          {children.map((child) => (
            <button key={child.id} type="button" className="admin-badge" onClick={() => open(child.id)}>
              {child.name}
            </button>
          ))}
        </p>
      ) : null}
      {code ? (
        <button type="button" className="org-code" title="Code" onClick={() => void navigator.clipboard?.writeText(code).then(onCopied, () => undefined)}>
          {`Code ${code}`}
        </button>
      ) : null}
      <p className="org-hint">{`ID ${node.id.slice(0, 8)}…`}</p>
      {Number.isNaN(created) ? null : <p className="org-hint">{`Créée le ${formatDate(created)}`}</p>}
      <div className="org-card__buttons">
        <button type="button" className="admin-button" onClick={onEdit}>
          Modifier
        </button>
        <button type="button" className="admin-button" onClick={() => onPanel("members")}>
          Gérer les membres
        </button>
        <button type="button" className="admin-button" onClick={() => onPanel("meetings")}>
          Voir les réunions
        </button>
        <button type="button" className="admin-button" onClick={() => onPanel("templates")}>
          Gérer les templates
        </button>
        <button type="button" className="admin-button admin-button--danger" onClick={onDelete}>
          Supprimer l'organisation
        </button>
      </div>
    </article>
  );
}
