// The people of the organisation and of its sub-organisations, one row a
// person with a chip per organisation: filters, pages of 50, role changes,
// removal and the invitation.

import { useEffect, useMemo, useState } from "react";

import { AskDialog } from "../ui/AskDialog";
import { orgAdminService, type OrgAdminService, type OrgMemberRole, type OrgTreeNode } from "../data/orgAdminService";
import { MemberAvatar } from "../shell/MemberAvatar";
import { pageLogger } from "../shell/pageLogger";
import { showToast } from "../shell/toasts";
import { InviteMemberDialog, type SubOrgChoice } from "./OrgMembersInvite";
import {
  aggregateMembers,
  cleanError,
  isOnlyAdmin,
  joinedText,
  keptPage,
  membersTexts as T,
  PAGE_SIZE,
  pageCount,
  roleLabel,
  type AggregatedMember,
  type Membership,
  type OrgMember,
} from "./orgMembers";
import { buildForest, nodeName, searchForest, shownRows } from "./orgTree";
import { ColumnHeads, ListNotRead, OrgPageHeader, Pager } from "./OrgPageParts";
import { OrgTreeMenu, type MenuAction } from "./OrgTreeMenu";
import { readWhileCurrent } from "../ui/readWhileCurrent";

import "./orgMembers.css";

type RoleFilter = "" | "admin" | "membre";

// Errors stay longer than confirmations.
const TOAST_MS = { success: 3_500, error: 6_000 } as const;

const show = (kind: keyof typeof TOAST_MS, text: string) => showToast(kind, text, undefined, TOAST_MS[kind]);

interface RoleChange {
  member: AggregatedMember;
  membership: Membership;
  role: OrgMemberRole;
}

interface Removal {
  member: AggregatedMember;
  membership: Membership;
  named: boolean;
}

const displayName = (member: AggregatedMember) => member.fullName || member.email;

export default function OrgMembersPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const [role, setRole] = useState<RoleFilter>("");
  const [includeSubOrgs, setIncludeSubOrgs] = useState(true);
  const [version, setVersion] = useState(0);
  const [rows, setRows] = useState<OrgMember[] | null>(null);
  const [tree, setTree] = useState<OrgTreeNode[]>([]);
  const [failed, setFailed] = useState(false);
  const [page, setPage] = useState(1);
  const [askDemote, setAskDemote] = useState<RoleChange | null>(null);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [removing, setRemoving] = useState(false);
  const [inviting, setInviting] = useState(false);

  const reload = () => setVersion((count) => count + 1);

  useEffect(() => {
    const members = service.getOrgMembers(orgId, { includeDescendants: includeSubOrgs, role: role || undefined });
    const nodes = service.getOrgTree(orgId).catch((error: unknown) => {
      pageLogger.warn("[OrgMembersPage] lecture de l'arborescence", error);
      return { nodes: [] as OrgTreeNode[] };
    });
    return readWhileCurrent(
      Promise.all([members, nodes]),
      ([memberReply, treeReply]) => {
        const listed = Array.isArray(memberReply?.members) ? memberReply.members : [];
        setRows(listed);
        setTree(Array.isArray(treeReply?.nodes) ? treeReply.nodes : []);
        setFailed(false);
        setPage((shown) => keptPage(shown, aggregateMembers(listed).length));
      },
      (error) => {
        pageLogger.warn("[OrgMembersPage] lecture des membres", error);
        setFailed(true);
      },
    );
  }, [orgId, service, includeSubOrgs, role, version]);

  const people = useMemo(() => aggregateMembers(rows ?? []), [rows]);
  const forest = useMemo(() => buildForest(tree), [tree]);
  const self = forest.byId.get(orgId);
  const parent = self?.parent_organization_id;
  const isSubOrg = typeof parent === "string" && parent !== "";
  const subOrgs: SubOrgChoice[] = useMemo(
    () =>
      shownRows(forest, searchForest(forest, "").shown)
        .filter(({ node }) => node.id !== orgId)
        .map(({ node, level }) => ({ id: node.id, name: nodeName(node), level: Math.max(0, level - 1) })),
    [forest, orgId],
  );

  const pages = pageCount(people.length);
  const currentPage = keptPage(page, people.length);
  const shown = people.slice((currentPage - 1) * PAGE_SIZE, currentPage * PAGE_SIZE);
  const orgName = (membership: Membership) => membership.organizationName || membership.organizationId;

  const runRole = ({ member, membership, role: next }: RoleChange) => {
    service
      .updateMemberRole(membership.organizationId, member.userId, next)
      .then(() => {
        show("success", next === "admin" ? T.promoted : T.demoted);
        reload();
      })
      .catch((error: unknown) => show("error", cleanError(error, T.roleFailed)));
  };

  const changeRole = (change: RoleChange) => {
    if (change.role === "membre" && isOnlyAdmin(rows ?? [], change.membership.organizationId, change.member.userId)) setAskDemote(change);
    else runRole(change);
  };

  const runRemoval = () => {
    if (!removal) return;
    const { member, membership } = removal;
    setRemoving(true);
    service
      .removeOrgMember(membership.organizationId, member.userId)
      .then(() => {
        show("success", T.removed(displayName(member)));
        reload();
      })
      .catch((error: unknown) => show("error", cleanError(error, T.removeFailed)))
      .finally(() => {
        setRemoving(false);
        setRemoval(null);
      });
  };

  const actionsOf = (member: AggregatedMember): MenuAction[] => {
    const actions: MenuAction[] = member.memberships.map((membership) => {
      const where = membership.organizationId === orgId ? "" : T.elsewhere(orgName(membership));
      const next = membership.role === "admin" ? "membre" : "admin";
      return { label: (next === "admin" ? T.promote : T.demote) + where, run: () => changeRole({ member, membership, role: next }) };
    });
    for (const membership of member.memberships) {
      const here = membership.organizationId === orgId;
      actions.push({ label: here ? T.removeHere : T.removeFrom(orgName(membership)), run: () => setRemoval({ member, membership, named: !here }) });
    }
    return actions;
  };

  let body;
  if (failed || rows === null) body = <ListNotRead failed={failed} failedText={T.loadFailed} />;
  else if (people.length === 0) body = <p className="org-members-empty">{T.none}</p>;
  else
    body = (
      <table className="org-page__table org-members-table">
        <ColumnHeads columns={[T.columnMember, T.columnEmail, T.columnOrgs, T.columnRole, T.columnUsage, T.columnJoined]} />
        <tbody>
          {shown.map((member) => (
            <tr key={member.userId} data-user-id={member.userId}>
              <td>
                <span className="org-members-person">
                  <MemberAvatar userId={member.userId} email={member.email} fullName={member.fullName} photoUrl={member.photoUrl} size={28} />
                  {member.fullName || "—"}
                </span>
              </td>
              <td>{member.email}</td>
              <td>
                <span className="org-page__chips">
                  {member.memberships.map((membership) => (
                    <span key={membership.organizationId} className={membership.role === "admin" ? "org-members-chip org-members-chip--admin" : "org-members-chip"}>
                      {orgName(membership)}
                    </span>
                  ))}
                </span>
              </td>
              <td>{roleLabel(member, orgId)}</td>
              <td>
                {T.minutes(member.minutesUsed)}
                <small>{T.meetings(member.meetings)}</small>
              </td>
              <td>{joinedText(member.earliestJoinedAt)}</td>
              <td>
                <OrgTreeMenu label={T.actionsFor(displayName(member))} actions={actionsOf(member)} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    );

  return (
    <section className="org-page">
      <OrgPageHeader title={T.heading} summary={T.unique(people.length)}>
        <button type="button" className="admin-button admin-button--primary" onClick={() => setInviting(true)}>
          {T.invite}
        </button>
      </OrgPageHeader>
      <div className="org-members-filters">
        <span role="group" className="org-page__toggle">
          {(
            [
              ["", T.all],
              ["admin", T.admins],
              ["membre", T.members],
            ] as const
          ).map(([value, label]) => (
            <button key={value || "all"} type="button" aria-pressed={role === value} onClick={() => setRole(value)}>
              {label}
            </button>
          ))}
        </span>
        <label className="org-page__switch">
          <input type="checkbox" role="switch" checked={includeSubOrgs} onChange={(event) => setIncludeSubOrgs(event.target.checked)} />
          {T.includeSubOrgs}
        </label>
      </div>
      {body}
      {pages > 1 ? (
        <Pager
          text={T.pager(currentPage, pages, people.length)}
          previous={T.previous}
          next={T.next}
          atFirst={currentPage <= 1}
          atLast={currentPage >= pages}
          onPrevious={() => setPage(currentPage - 1)}
          onNext={() => setPage(currentPage + 1)}
        />
      ) : null}
      <AskDialog
        open={askDemote !== null}
        title={T.demote}
        yesLabel={T.demoteYes}
        onYes={() => {
          const change = askDemote;
          setAskDemote(null);
          if (change) runRole(change);
        }}
        onNo={() => setAskDemote(null)}
      >
        <p>{T.onlyAdmin}</p>
      </AskDialog>
      <AskDialog
        open={removal !== null}
        title={removal ? T.removeTitle(displayName(removal.member), removal.named ? orgName(removal.membership) : null) : ""}
        yesLabel={T.removeYes}
        busy={removing}
        onYes={runRemoval}
        onNo={() => setRemoval(null)}
      >
        <p>{T.removeBody}</p>
      </AskDialog>
      {inviting ? (
        <InviteMemberDialog
          orgId={orgId}
          isSubOrg={isSubOrg}
          subOrgs={subOrgs}
          service={service}
          onClose={() => setInviting(false)}
          onInvited={() => {
            setInviting(false);
            reload();
          }}
        />
      ) : null}
    </section>
  );
}
