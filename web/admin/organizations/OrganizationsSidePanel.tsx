// The explorer's side panel: the largest consumers, the organisations
// without an administrator, and who is a member where.

import { useState } from "react";
import { useNavigate } from "react-router";

import type { CrossOrgMembership, OrgTreeNode } from "../../data/organizationService";
import { MemberAvatar } from "../../shell/MemberAvatar";
import { filterMemberships, formatOrgMinutes, orphanOrgs, topConsumers } from "./organizations";
import { membersText } from "./texts";
import { SearchField } from "../common/SearchField";

type View = "top" | "orphans" | "members";
const VIEWS: [View, string][] = [
  ["top", "Top conso"],
  ["orphans", "Orphelines"],
  ["members", "Membres"],
];

const orgPath = (id: string, page = "") => `/org/${encodeURIComponent(id)}/admin${page}`;

export function OrganizationsSidePanel({ nodes, memberships }: { nodes: readonly OrgTreeNode[]; memberships: readonly CrossOrgMembership[] }) {
  const [view, setView] = useState<View>("top");
  const navigate = useNavigate();
  return (
    <aside className="admin-card org-side">
      <div className="org-side__views" role="toolbar" aria-label="Vues">
        {VIEWS.map(([id, label]) => (
          <button key={id} type="button" className={id === view ? "admin-tab admin-tab--active" : "admin-tab"} aria-pressed={id === view} onClick={() => setView(id)}>
            {label}
          </button>
        ))}
      </div>
      {view === "top" ? <TopView nodes={nodes} open={(id) => void navigate(orgPath(id))} /> : null}
      {view === "orphans" ? <OrphansView nodes={nodes} open={(id) => void navigate(orgPath(id, "/members"))} /> : null}
      {view === "members" ? <MembersView memberships={memberships} open={(id) => void navigate(orgPath(id, "/members"))} /> : null}
    </aside>
  );
}

function TopView({ nodes, open }: { nodes: readonly OrgTreeNode[]; open: (id: string) => void }) {
  const top = topConsumers(nodes);
  return (
    <>
      <h3>Top 10 — minutes 30j</h3>
      {top.length === 0 ? <p>Aucune activité.</p> : null}
      <ol className="org-side__list">
        {top.map((node, rank) => (
          <li key={node.id}>
            <button type="button" className="org-side__item" onClick={() => open(node.id)}>
              <span className={rank < 3 ? "org-rank org-rank--top" : "org-rank"}>{`#${rank + 1}`}</span> {node.name} <span>{formatOrgMinutes(node.minutes_30d)}</span>
            </button>
          </li>
        ))}
      </ol>
    </>
  );
}

function OrphansView({ nodes, open }: { nodes: readonly OrgTreeNode[]; open: (id: string) => void }) {
  const orphans = orphanOrgs(nodes);
  return (
    <>
      <h3>Sans admin actif</h3>
      {orphans.length === 0 ? <p>Toutes les orgs ont un admin. ✅</p> : null}
      <ul className="org-side__list">
        {orphans.map((node) => (
          <li key={node.id}>
            <button type="button" className="org-side__item" onClick={() => open(node.id)}>
              {node.name} <span>{membersText(node.member_count ?? 0)}</span>
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

function MembersView({ memberships, open }: { memberships: readonly CrossOrgMembership[]; open: (id: string) => void }) {
  const [filter, setFilter] = useState("");
  const { shown, more } = filterMemberships(memberships, filter);
  return (
    <>
      <h3>Qui est où</h3>
      <SearchField label="Filtrer email/nom/org…" value={filter} onChange={setFilter} />
      <ul className="org-side__list">
        {shown.map((row) => (
          <li key={`${row.user_id}:${row.organization_id}`}>
            <button type="button" className="org-side__item" onClick={() => open(row.organization_id)}>
              <MemberAvatar userId={row.user_id} email={row.email} fullName={row.full_name} photoUrl={row.profile_picture_url} size={24} />
              <span className="org-side__who">
                {row.full_name || row.email}
                <small>{`${row.organization_name ?? ""} · ${row.role === "admin" ? "👑 admin" : "membre"}`}</small>
              </span>
              <span>{formatOrgMinutes(row.minutes_used)}</span>
            </button>
          </li>
        ))}
      </ul>
      {more > 0 ? <p className="org-hint">{`${more} autres — recherche pour filtrer`}</p> : null}
    </>
  );
}
