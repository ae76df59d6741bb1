// The explorer of the whole organisation tree: search, expansion, each
// organisation's figures and actions, and the side panel.

import { useCallback, useEffect, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";

import { getOrganizationLogoUrl, type CrossOrgMembership, type OrgTreeNode } from "../../data/organizationService";
import { OrgLogoBadge } from "../../shell/OrgLogoBadge";
import { DeleteOrgDialog, QuotaDialog } from "./OrganizationDialogs";
import { assembleOrgForest, DEFAULT_BRAND, formatOrgMinutes, rowIndent, visibleOrgRows, type OrgRow } from "./organizations";
import { activityText, membersText, orgCountText, packText, subOrgsText } from "./texts";
import { organizationsAdmin, type OrganizationsAdmin } from "./organizationsService";
import { OrganizationsSidePanel } from "./OrganizationsSidePanel";
import { SearchField } from "../common/SearchField";
import { toggled } from "../common/toggled";

type Dialog = { kind: "delete" | "quota"; node: OrgTreeNode } | null;

const orgPath = (id: string, page = "") => `/org/${encodeURIComponent(id)}/admin${page}`;

export default function OrganizationsExplorer({ admin = organizationsAdmin }: { admin?: OrganizationsAdmin }) {
  const [nodes, setNodes] = useState<OrgTreeNode[] | null>(null);
  const [memberships, setMemberships] = useState<CrossOrgMembership[]>([]);
  const [failed, setFailed] = useState(false);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [search, setSearch] = useState("");
  const [dialog, setDialog] = useState<Dialog>(null);
  const loadedOnce = useRef(false);

  const load = useCallback(async () => {
    try {
      const [tree, cross] = await Promise.all([admin.orgs.getAllOrganizationsTree(), admin.orgs.getCrossOrgMembers(30)]);
      const read = Array.isArray(tree.nodes) ? tree.nodes : [];
      setNodes(read);
      setMemberships(Array.isArray(cross.memberships) ? cross.memberships : []);
      setFailed(false);
      if (!loadedOnce.current) {
        loadedOnce.current = true;
        setExpanded(new Set(assembleOrgForest(read).roots.map((node) => node.id)));
      }
    } catch {
      setFailed(true);
    }
  }, [admin]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const forest = useMemo(() => assembleOrgForest(nodes ?? []), [nodes]);
  const rows = useMemo(() => visibleOrgRows(forest, expanded, search), [forest, expanded, search]);
  const toggle = (id: string) => setExpanded((was) => toggled(was, id));
  const closeAndReload = () => {
    setDialog(null);
    void load();
  };

  return (
    <div className="org-explorer">
      <section className="admin-card org-explorer__main">
        <header className="org-explorer__head">
          <div>
            <h2>Toutes les organisations</h2>
            <p className="org-hint">{nodes ? orgCountText(forest.byId.size, forest.roots.length) : "…"}</p>
          </div>
          <SearchField label="Rechercher (nom, code, description)…" value={search} onChange={setSearch} />
        </header>
        {failed ? (
          <p className="admin-error" role="alert">
            Impossible de charger l'arbre des organisations.
          </p>
        ) : null}
        {nodes && rows.length === 0 && search.trim() !== "" ? <p>Aucune organisation trouvée.</p> : null}
        <ul className="org-tree" aria-label="Arbre des organisations">
          {rows.map((row) => (
            <ExplorerRow key={row.node.id} row={row} onToggle={toggle} onDialog={setDialog} />
          ))}
        </ul>
      </section>
      <OrganizationsSidePanel nodes={nodes ?? []} memberships={memberships} />
      {dialog?.kind === "delete" ? (
        <DeleteOrgDialog node={dialog.node} subOrgs={forest.children.get(dialog.node.id)?.length ?? 0} admin={admin} onClose={() => setDialog(null)} onDeleted={closeAndReload} />
      ) : null}
      {dialog?.kind === "quota" ? <QuotaDialog node={dialog.node} admin={admin} onClose={() => setDialog(null)} onSaved={closeAndReload} /> : null}
    </div>
  );
}

function ExplorerRow({ row, onToggle, onDialog }: { row: OrgRow; onToggle: (id: string) => void; onDialog: (dialog: Dialog) => void }) {
  const { node, depth, hasChildren, expanded } = row;
  const navigate = useNavigate();
  const [menu, setMenu] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  // The menu closes on Escape (focus back on its button) and when the
  // focus leaves it.
  const onMenuKey = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.key !== "Escape" || !menu) return;
    event.stopPropagation();
    setMenu(false);
    opener.current?.focus();
  };
  const onMenuBlur = (event: FocusEvent<HTMLSpanElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget)) setMenu(false);
  };
  const act = (run: () => void) => () => {
    setMenu(false);
    run();
  };
  return (
    <li className="org-tree__row" style={{ paddingLeft: rowIndent(depth) }} data-org-id={node.id}>
      <button type="button" className="org-tree__toggle" aria-label={expanded ? "Replier" : "Déplier"} aria-expanded={expanded} hidden={!hasChildren} onClick={() => onToggle(node.id)}>
        {expanded ? "▾" : "▸"}
      </button>
      {hasChildren ? null : <span className="org-tree__spacer" aria-hidden="true" />}
      <OrgLogoBadge logoUrl={getOrganizationLogoUrl(node.logo_url)} name={node.name} brandColor={node.brand_color || DEFAULT_BRAND} size={28} />
      <span className={depth === 0 ? "org-tree__name org-tree__name--root" : "org-tree__name"}>{node.name}</span>
      <span className="admin-badge">{depth === 0 ? "Racine" : `N${depth}`}</span>
      {node.has_admin === false ? <span className="admin-badge admin-badge--amber">Sans admin</span> : null}
      {(node.quota_minutes_own ?? 0) > 0 ? <span className="admin-badge admin-badge--blue">{packText(node.quota_minutes_own ?? 0)}</span> : null}
      {node.organization_code ? <code className="org-tree__code">{node.organization_code}</code> : null}
      <span className="org-tree__figure">{membersText(node.member_count ?? 0)}</span>
      <span className="org-tree__figure">{subOrgsText(node.sub_org_count ?? 0)}</span>
      <span className="org-tree__figure">{formatOrgMinutes(node.minutes_30d)}</span>
      <span className="org-tree__figure">{activityText(node.last_activity_at)}</span>
      <span className="org-tree__actions">
        <button type="button" className="admin-button" onClick={() => void navigate(orgPath(node.id))}>
          Gérer
        </button>
        <span className="org-menu" onKeyDown={onMenuKey} onBlur={onMenuBlur}>
          <button ref={opener} type="button" className="admin-button" aria-haspopup="menu" aria-expanded={menu} aria-label={`Actions — ${node.name}`} onClick={() => setMenu((was) => !was)}>
            Actions
          </button>
          {menu ? (
            <span className="org-menu__list" role="menu">
              <button type="button" role="menuitem" onClick={act(() => void navigate(orgPath(node.id)))}>
                Gérer comme admin org
              </button>
              <button type="button" role="menuitem" onClick={act(() => void navigate(orgPath(node.id, "/tree")))}>
                Modifier (nom, logo, couleur)
              </button>
              <button type="button" role="menuitem" onClick={act(() => onDialog({ kind: "quota", node }))}>
                Configurer pack d'heures
              </button>
              <button type="button" role="menuitem" className="org-menu__danger" onClick={act(() => onDialog({ kind: "delete", node }))}>
                Supprimer
              </button>
            </span>
          ) : null}
        </span>
      </span>
    </li>
  );
}
