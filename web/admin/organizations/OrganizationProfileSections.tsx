// The record page's lists: parents and children, members, templates and
// shared meetings.

import { useState } from "react";
import { Link, useLocation } from "react-router";

import { MemberAvatar } from "../../shell/MemberAvatar";
import { useNotification } from "../../shell/NotificationProvider";
import { formatDate } from "../../ui/format";
import { plural } from "../../ui/plural";
import { assignedCount, OrgTemplateList, templatesMatching } from "./OrgTemplateList";
import { descendantRows, memberCandidates, orgRecordPath, type OrgForest } from "./organizations";
import { subOrgsText } from "./texts";
import type { OrganizationProfile, OrganizationsAdmin } from "./organizationsService";
import { SearchField } from "../common/SearchField";

export function OrganizationKinship({ profile, forest }: { profile: OrganizationProfile; forest: OrgForest }) {
  const { node } = profile;
  const location = useLocation();
  const parentId = forest.parentOf.get(node.id);
  const parent = parentId ? forest.byId.get(parentId) : undefined;
  const children = forest.children.get(node.id) ?? [];
  const everyone = descendantRows(forest, node.id);
  const deeper = everyone.length > children.length;
  return (
    <section className="admin-card" aria-labelledby="org-kinship">
      <h2 id="org-kinship">{`Parenté (${children.length} ${plural(children.length, "directe")}${deeper ? ` · ${everyone.length} au total` : ""})`}</h2>
      {parent ? (
        <p>
          Organisation parente :{" "}
          <Link to={orgRecordPath(parent.id)} state={location.state as unknown}>
            {parent.name}
          </Link>
        </p>
      ) : null}
      {children.length === 0 ? <p>Aucune sous-organisation</p> : null}
      <div className="org-cards__grid">
        {children.map((child) => {
          const grandchildren = forest.children.get(child.id)?.length ?? 0;
          return (
            <Link key={child.id} className="admin-card org-child" to={orgRecordPath(child.id)} state={location.state as unknown}>
              <strong>{child.name}</strong>
              <span>{`${child.member_count ?? 0} membres · ${child.meeting_count_30d ?? 0} réunions${grandchildren > 0 ? ` · ${subOrgsText(grandchildren)}` : ""}`}</span>
            </Link>
          );
        })}
      </div>
      {deeper ? (
        <>
          <h3>{`Arbre complet (${everyone.length} nœuds)`}</h3>
          <ul className="org-full-tree">
            {everyone.map(({ node: below, level }) => (
              <li key={below.id} style={{ paddingLeft: 12 * (level - 1) }}>
                {"└ ".repeat(level)}
                <Link to={orgRecordPath(below.id)} state={location.state as unknown}>
                  {below.name}
                </Link>
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </section>
  );
}

export function OrganizationMembers({ profile, admin, onChanged }: { profile: OrganizationProfile; admin: OrganizationsAdmin; onChanged: () => Promise<void> }) {
  const { node, members, users } = profile;
  const notify = useNotification();
  const [search, setSearch] = useState("");
  const run = async (action: () => Promise<unknown>, done: string, failed: string) => {
    try {
      await action();
      notify.showSuccessPopup(done);
      await onChanged();
    } catch {
      notify.showErrorPopup(failed);
    }
  };
  const memberIds = new Set(members.map((member) => member.user_id));
  const candidates = memberCandidates(users, memberIds, search, 20);
  return (
    <section className="admin-card" aria-labelledby="org-members">
      <h2 id="org-members">{`Membres (${members.length})`}</h2>
      {members.length === 0 ? <p>Aucun membre</p> : null}
      <ul className="org-people">
        {members.map((member) => {
          const who = member.user_full_name || member.user_email || member.user_id;
          return (
            <li key={member.id || member.user_id}>
              <MemberAvatar userId={member.user_id} email={member.user_email} fullName={member.user_full_name} photoUrl={member.user_profile_picture_url} size={28} />
              <span className="org-side__who">
                {member.user_full_name || member.user_email}
                <small>{member.user_email}</small>
              </span>
              <select
                className="admin-input admin-input--small"
                aria-label={`Rôle de ${who}`}
                value={member.role === "admin" ? "admin" : "membre"}
                onChange={(event) =>
                  void run(() => admin.setMemberRole(node.id, member.user_id, event.target.value === "admin" ? "admin" : "membre"), "Rôle mis à jour", "Impossible de modifier le rôle")
                }
              >
                <option value="membre">Membre</option>
                <option value="admin">Admin</option>
              </select>
              <button
                type="button"
                className="admin-button"
                aria-label={`Retirer ${who}`}
                onClick={() => void run(() => admin.orgs.removeMemberFromOrganization(node.id, member.user_id), "Membre retiré", "Impossible de retirer le membre")}
              >
                Retirer
              </button>
            </li>
          );
        })}
      </ul>
      <h3>Ajouter un membre</h3>
      <SearchField label="Rechercher par nom ou email…" value={search} onChange={setSearch} />
      <ul className="org-people">
        {candidates.map((user) => (
          <li key={String(user.id)}>
            <button
              type="button"
              className="org-side__item"
              onClick={() => void run(() => admin.orgs.addMemberToOrganization(node.id, String(user.id)), "Membre ajouté", "Impossible d'ajouter le membre")}
            >
              {user.full_name || user.email} <small>{user.email}</small>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function OrganizationTemplates({ profile, admin, onChanged }: { profile: OrganizationProfile; admin: OrganizationsAdmin; onChanged: () => Promise<void> }) {
  const { node, templates, assigned } = profile;
  const notify = useNotification();
  const [search, setSearch] = useState("");
  const shown = templatesMatching(templates, search);
  const count = assignedCount(templates, assigned);
  const toggle = async (templateId: string, isAssigned: boolean) => {
    try {
      if (isAssigned) await admin.removeTemplate(node.id, templateId);
      else await admin.assignTemplate(node.id, templateId);
      notify.showSuccessPopup(isAssigned ? "Template retiré de l’organisation" : "Template assigné aux membres");
      await onChanged();
    } catch {
      notify.showErrorPopup(isAssigned ? "Impossible de retirer le template" : "Impossible d'assigner le template");
    }
  };
  return (
    <section className="admin-card" aria-labelledby="org-templates">
      <h2 id="org-templates">{`Templates (${count}/${templates.length} assignés)`}</h2>
      <SearchField label="Rechercher un template…" value={search} onChange={setSearch} />
      <OrgTemplateList
        templates={shown}
        assigned={assigned}
        control={(template, isAssigned) => (
          <button type="button" className="admin-button" aria-label={`${isAssigned ? "Retirer" : "Assigner"} ${template.name}`} onClick={() => void toggle(template.id, isAssigned)}>
            {isAssigned ? "Retirer" : "Assigner"}
          </button>
        )}
      />
    </section>
  );
}

export function OrganizationMeetings({ profile }: { profile: OrganizationProfile }) {
  const { meetings } = profile;
  return (
    <section className="admin-card" aria-labelledby="org-meetings">
      <h2 id="org-meetings">{`Réunions partagées (${meetings.length})`}</h2>
      {meetings.length === 0 ? <p>Aucune réunion partagée</p> : null}
      <ul className="org-people">
        {meetings.map((meeting) => {
          const shared = meeting.shared_at ? Date.parse(meeting.shared_at) : NaN;
          return (
            <li key={meeting.id}>
              <span className="org-side__who">
                {meeting.meeting_title}
                <small>{`${meeting.shared_by_name || "Inconnu"} · ${Number.isNaN(shared) ? "" : formatDate(shared)}`}</small>
              </span>
              <span>{`${Math.floor((meeting.meeting_duration_seconds ?? 0) / 60)} min`}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
