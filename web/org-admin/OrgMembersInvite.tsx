// The invitation dialog of the members page: for a sub-organisation, a
// member of the parent organisation or a new e-mail; for a root, an e-mail
// and the sub-organisations he joins too.

import { useEffect, useState } from "react";

import { AlertText } from "../ui/AlertText";
import { AdminModal } from "../ui/AskDialog";
import { DialogFooterButtons } from "../ui/DialogFooterButtons";
import type { OrgAdminService } from "../data/orgAdminService";
import { MemberAvatar } from "../shell/MemberAvatar";
import { inviteExplanation, inviteFailure, inviteProblem, membersTexts as T, typedEmail } from "./orgMembers";
import { readUnlessGone } from "../shell/readUnlessGone";

import "./orgPage.css";

export interface SubOrgChoice {
  id: string;
  name: string;
  level: number;
}

interface AvailableMember {
  user_id: string | number;
  email?: string;
  full_name?: string | null;
  profile_picture_url?: string | null;
  root_role?: string | null;
}

type Tab = "parent" | "email";

export function InviteMemberDialog({
  orgId,
  isSubOrg,
  subOrgs,
  service,
  onClose,
  onInvited,
}: {
  orgId: string;
  isSubOrg: boolean;
  subOrgs: SubOrgChoice[];
  service: OrgAdminService;
  onClose: () => void;
  onInvited: () => void;
}) {
  const [tab, setTab] = useState<Tab>(isSubOrg ? "parent" : "email");
  const [available, setAvailable] = useState<AvailableMember[] | null>(null);
  const [search, setSearch] = useState("");
  const [picked, setPicked] = useState("");
  const [email, setEmail] = useState("");
  const [role, setRole] = useState("membre");
  const [checked, setChecked] = useState<ReadonlySet<string>>(new Set());
  const [sending, setSending] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    if (!isSubOrg) return undefined;
    return readUnlessGone(
      service.getAvailableMembers(orgId),
      "[OrgMembersPage] membres de l'organisation parente",
      (reply) => setAvailable(Array.isArray(reply?.available_members) ? reply.available_members : []),
      () => setAvailable([]),
    );
  }, [isSubOrg, orgId, service]);

  const fromParent = isSubOrg && tab === "parent";
  const needle = search.trim().toLocaleLowerCase("fr");
  const listed = (available ?? []).filter(
    (member) => needle === "" || (member.email ?? "").toLocaleLowerCase("fr").includes(needle) || (member.full_name ?? "").toLocaleLowerCase("fr").includes(needle),
  );

  const toggle = (id: string) => {
    const next = new Set(checked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setChecked(next);
  };

  const submit = () => {
    const address = fromParent ? picked : typedEmail(email);
    const refused = inviteProblem(address, fromParent);
    if (refused) {
      setProblem(refused);
      return;
    }
    setProblem(null);
    setSending(true);
    service
      .inviteOrgMember(orgId, { email: address, role, sub_org_ids: isSubOrg ? [] : subOrgs.filter((sub) => checked.has(sub.id)).map((sub) => sub.id) })
      .then(() => {
        setSending(false);
        onInvited();
      })
      .catch((error: unknown) => {
        setSending(false);
        setProblem(inviteFailure(error));
      });
  };

  return (
    <AdminModal open title={isSubOrg ? T.addTitle : T.invite} onClose={onClose} closable={!sending}>
      <p className="org-members-invite__subtitle">{isSubOrg ? T.addSubtitle : T.inviteSubtitle}</p>
      <form
        className="org-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        {isSubOrg ? (
          <div role="tablist" className="org-members-invite__tabs">
            <button type="button" role="tab" aria-selected={tab === "parent"} onClick={() => setTab("parent")}>
              {T.fromParent}
            </button>
            <button type="button" role="tab" aria-selected={tab === "email"} onClick={() => setTab("email")}>
              {T.newEmail}
            </button>
          </div>
        ) : null}
        {fromParent ? (
          <div role="tabpanel" className="org-members-invite__parent">
            <input type="search" aria-label={T.searchMember} placeholder={T.searchMember} value={search} onChange={(event) => setSearch(event.target.value)} />
            {available === null ? null : listed.length === 0 ? (
              <p>{needle === "" ? T.allHere : T.noResult}</p>
            ) : (
              <ul className="org-members-invite__list">
                {listed.map((member) => (
                  <li key={String(member.user_id)}>
                    <button type="button" aria-pressed={picked === member.email} onClick={() => setPicked(member.email ?? "")}>
                      <MemberAvatar userId={String(member.user_id)} email={member.email} fullName={member.full_name} photoUrl={member.profile_picture_url} size={28} />
                      <span>
                        <strong>{member.full_name || "—"}</strong>
                        <small>{member.email}</small>
                      </span>
                      <em>{member.root_role === "admin" ? T.parentAdmin : T.parentMember}</em>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {picked ? <p>{T.selected(picked)}</p> : null}
          </div>
        ) : (
          <label>
            {T.emailLabel}
            <input type="email" value={email} onChange={(event) => setEmail(event.target.value)} disabled={sending} />
            <small>{T.emailHint}</small>
          </label>
        )}
        <label>
          {isSubOrg ? T.roleInSub : T.roleInOrg}
          <select value={role} onChange={(event) => setRole(event.target.value)} disabled={sending}>
            <option value="membre">{T.member}</option>
            <option value="admin">{T.admin}</option>
          </select>
        </label>
        {!isSubOrg && subOrgs.length > 0 ? (
          <fieldset className="org-members-invite__subs">
            <legend>{T.assign}</legend>
            {subOrgs.map((sub) => (
              <label key={sub.id} style={{ paddingLeft: 12 * sub.level }}>
                <input type="checkbox" checked={checked.has(sub.id)} onChange={() => toggle(sub.id)} disabled={sending} />
                {sub.name}
              </label>
            ))}
            <small>{T.assignHint}</small>
          </fieldset>
        ) : null}
        <p className="org-members-invite__explain">{inviteExplanation(isSubOrg, fromParent, checked.size)}</p>
        <AlertText text={problem} className="org-members-invite__error" />
        <DialogFooterButtons cancel={T.cancel} onCancel={onClose} confirm={sending ? T.sending : fromParent ? T.addToGroup : T.sendInvite} busy={sending} />
      </form>
    </AdminModal>
  );
}
