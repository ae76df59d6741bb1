// The card view's dialogs for one organisation: its members, the meetings
// shared with it, and its templates. Their outcomes go to the card view's
// banners.

import { useCallback, useEffect, useState } from "react";

import type { OrganizationMeeting, OrganizationMember, OrgTreeNode } from "../../data/organizationService";
import { formatDate } from "../../ui/format";
import { plural } from "../../ui/plural";
import { AdminModal } from "../../ui/AskDialog";
import { CARD_CANDIDATES_MAX, memberCandidates } from "./organizations";
import { candidatesEmptyText, candidatesFootText } from "./texts";
import { assignedCount, OrgTemplateList, templatesMatching } from "./OrgTemplateList";
import { failureText, type OrganizationsAdmin, type PlatformTemplate } from "./organizationsService";
import type { AdminUser } from "../users/users";
import { SearchField } from "../common/SearchField";

export interface CardDialogProps {
  node: OrgTreeNode;
  admin: OrganizationsAdmin;
  onClose: () => void;
  onDone: (message: string) => void;
  onFailed: (message: string) => void;
}

const dateOf = (value: string | undefined) => {
  const time = value ? Date.parse(value) : NaN;
  return Number.isNaN(time) ? "" : formatDate(time);
};

export function CardMembersDialog({ node, admin, onClose, onDone, onFailed, onChanged }: CardDialogProps & { onChanged: () => void }) {
  const [members, setMembers] = useState<OrganizationMember[]>([]);
  const [users, setUsers] = useState<AdminUser[]>([]);
  const [search, setSearch] = useState("");

  const load = useCallback(async () => {
    try {
      const [readMembers, readUsers] = await Promise.all([admin.orgs.getOrganizationMembers(node.id), admin.allUsers()]);
      setMembers(Array.isArray(readMembers) ? readMembers : []);
      setUsers(readUsers);
    } catch {
      onFailed("Erreur lors du chargement des membres");
    }
  }, [admin, node.id, onFailed]);
  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const change = async (action: () => Promise<unknown>, done: string, fallback: string) => {
    try {
      await action();
      onDone(done);
    } catch (error) {
      onFailed(failureText(error, fallback));
    }
    await load();
    onChanged();
  };
  const memberIds = new Set(members.map((member) => member.user_id));
  const candidates = memberCandidates(users, memberIds, search, CARD_CANDIDATES_MAX);

  return (
    <AdminModal open wide title={`Gestion des membres - ${node.name}`} onClose={onClose}>
      <p className="org-hint">{`${members.length} ${plural(members.length, "membre")}`}</p>
      <h3>{`Membres actuels (${members.length})`}</h3>
      {members.length === 0 ? (
        <p>Aucun membre dans cette organisation</p>
      ) : (
        <table className="admin-table">
          <thead>
            <tr>
              <th scope="col">Utilisateur</th>
              <th scope="col">Rôle</th>
              <th scope="col">Ajouté le</th>
              <th scope="col">
                <span className="admin-sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {members.map((member) => {
              const who = member.user_full_name || member.user_email || member.user_id;
              return (
                <tr key={member.id || member.user_id}>
                  <td>
                    {who}
                    {member.user_full_name ? <small className="org-hint"> {member.user_email}</small> : null}
                  </td>
                  <td>
                    <select
                      className="admin-input admin-input--small"
                      aria-label={`Rôle de ${who}`}
                      value={member.role === "admin" ? "admin" : "membre"}
                      onChange={(event) => {
                        const role = event.target.value === "admin" ? "admin" : "membre";
                        void change(
                          () => admin.setMemberRole(node.id, member.user_id, role),
                          `Rôle mis à jour en "${role === "admin" ? "Administrateur" : "Membre"}"`,
                          "Erreur lors de la modification du rôle",
                        );
                      }}
                    >
                      <option value="membre">Membre</option>
                      <option value="admin">Administrateur</option>
                    </select>
                  </td>
                  <td>{dateOf(member.joined_at)}</td>
                  <td>
                    <button
                      type="button"
                      className="admin-button"
                      aria-label={`Retirer ${who}`}
                      onClick={() => void change(() => admin.orgs.removeMemberFromOrganization(node.id, member.user_id), "Membre retiré avec succès", "Erreur lors de la modification du membre")}
                    >
                      Retirer
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <h3>Ajouter des membres</h3>
      <SearchField label="Rechercher un utilisateur par nom ou email..." value={search} onChange={setSearch} />
      {candidates.length === 0 ? <p>{candidatesEmptyText(users.length, search)}</p> : null}
      <ul className="org-people org-people--scroll">
        {candidates.map((user) => (
          <li key={String(user.id)}>
            <span className="org-side__who">
              {user.full_name || user.email}
              <small>{user.email}</small>
            </span>
            <button
              type="button"
              className="admin-button"
              aria-label={`Ajouter ${user.full_name || user.email || String(user.id)}`}
              onClick={() => void change(() => admin.orgs.addMemberToOrganization(node.id, String(user.id)), "Membre ajouté avec succès", "Erreur lors de la modification du membre")}
            >
              Ajouter
            </button>
          </li>
        ))}
      </ul>
      <p className="org-hint">{candidatesFootText(users.length)}</p>
    </AdminModal>
  );
}

export function CardMeetingsDialog({ node, admin, onClose, onFailed }: Omit<CardDialogProps, "onDone">) {
  const [meetings, setMeetings] = useState<OrganizationMeeting[] | null>(null);
  useEffect(() => {
    let gone = false;
    admin.orgs.getOrganizationMeetings(node.id).then(
      (read) => {
        if (!gone) setMeetings(Array.isArray(read) ? read : []);
      },
      () => {
        if (!gone) onFailed("Erreur lors du chargement des réunions");
      },
    );
    return () => {
      gone = true;
    };
  }, [admin, node.id, onFailed]);
  return (
    <AdminModal open title={`Réunions partagées - ${node.name}`} onClose={onClose}>
      {meetings?.length === 0 ? <p>Aucune réunion partagée</p> : null}
      <ul className="org-people">
        {(meetings ?? []).map((meeting) => (
          <li key={meeting.id}>
            <span className="org-side__who">
              {meeting.meeting_title}
              <small>{`Partagé par ${meeting.shared_by_name || "Inconnu"} le ${dateOf(meeting.shared_at)}`}</small>
            </span>
            <span>{`${Math.floor((meeting.meeting_duration_seconds ?? 0) / 60)} min`}</span>
          </li>
        ))}
      </ul>
    </AdminModal>
  );
}

export function CardTemplatesDialog({ node, admin, onClose, onDone, onFailed }: CardDialogProps) {
  const [templates, setTemplates] = useState<PlatformTemplate[]>([]);
  const [assigned, setAssigned] = useState<Set<string>>(new Set());
  const [search, setSearch] = useState("");

  const load = useCallback(async () => {
    try {
      const [mine, all] = await Promise.all([admin.orgs.getOrganizationTemplates(node.id), admin.platformTemplates()]);
      setAssigned(new Set((Array.isArray(mine) ? mine : []).map((row) => row.template_id)));
      setTemplates(all);
    } catch (error) {
      onFailed(failureText(error, "Erreur lors du chargement des templates"));
    }
  }, [admin, node.id, onFailed]);
  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const toggle = async (template: PlatformTemplate) => {
    if (assigned.has(template.id)) {
      onFailed("La suppression de templates n'est pas encore implémentée");
      return;
    }
    try {
      await admin.orgs.assignTemplateToOrganization(node.id, template.id);
      onDone("Template assigné avec succès à tous les membres");
      await load();
    } catch (error) {
      onFailed(failureText(error, "Erreur lors de la modification du template"));
    }
  };
  const shown = templatesMatching(templates, search);
  const count = assignedCount(templates, assigned);

  return (
    <AdminModal open wide title={`Gestion des templates - ${node.name}`} onClose={onClose}>
      <p className="org-hint">{`${count}/${templates.length}`}</p>
      <SearchField label="Rechercher un template..." value={search} onChange={setSearch} />
      <OrgTemplateList
        templates={shown}
        assigned={assigned}
        control={(template, on) => <input type="checkbox" role="switch" aria-label={template.name} checked={on} onChange={() => void toggle(template)} />}
      />
    </AdminModal>
  );
}
