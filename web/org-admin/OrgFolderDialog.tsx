// The organisation folder's form: name, description, colour, icon, and who
// of the organisation's members may do what in it. On opening it reads the
// members (with the sub-organisations') and, for an existing folder, its
// shares, and preselects accordingly.

import { useEffect, useId, useState, type SyntheticEvent } from "react";

import { AlertText } from "../ui/AlertText";
import { AdminModal } from "../ui/AskDialog";
import { DialogFooterButtons } from "../ui/DialogFooterButtons";
import { FolderLookFields } from "../folders";
import type { OrgAdminService } from "../data/orgAdminService";
import { MemberAvatar } from "../shell/MemberAvatar";
import { pageLogger } from "../shell/pageLogger";
import {
  ACCESS_LEVELS,
  DESCRIPTION_LIMIT,
  emptyFolderForm,
  everyMember,
  folderBody,
  folderFormOf,
  folderMembers,
  foldersTexts as T,
  idOf,
  NAME_LIMIT,
  preselectedAccess,
  saveFailureText,
  selectedCount,
  sharesOf,
  toggledAccess,
  type FolderFormValues,
  type FolderMember,
  type MemberAccess,
  type OrgFolder,
} from "./orgLibraryFolders";

interface Reads {
  members: FolderMember[];
  // Null when the folder's access could not be read: an edit then leaves it as it is.
  access: MemberAccess | null;
}

async function readAccess(service: OrgAdminService, orgId: string, folder: OrgFolder | null): Promise<Reads> {
  let members: FolderMember[] = [];
  try {
    const reply = await service.getOrgMembers(orgId, { includeDescendants: true });
    members = folderMembers(Array.isArray(reply?.members) ? reply.members : [], orgId);
  } catch (error) {
    pageLogger.warn("[OrgFoldersPage] lecture des membres", error);
  }
  if (!folder) return { members, access: preselectedAccess(members, null) };
  try {
    return { members, access: preselectedAccess(members, sharesOf(await service.getFolderShares(idOf(folder.id)))) };
  } catch (error) {
    pageLogger.warn("[OrgFoldersPage] lecture des partages", error);
    return { members: [], access: null };
  }
}

function MemberLine({ member, level, onToggle, onLevel }: { member: FolderMember; level: string | undefined; onToggle: () => void; onLevel: (level: string) => void }) {
  const name = member.fullName || member.email;
  const checked = level !== undefined;
  return (
    <li className="org-library-member">
      <label className="org-library-member__who">
        <input type="checkbox" checked={checked} onChange={onToggle} />
        <MemberAvatar userId={member.userId} email={member.email} fullName={member.fullName} photoUrl={member.photoUrl} size={28} />
        <span>
          <strong>{name}</strong>
          <small>
            {member.organizationName ? `${member.organizationName} · ` : ""}
            {member.isAdmin ? T.admin : T.member}
          </small>
        </span>
      </label>
      {checked ? (
        <span role="group" aria-label={T.accessOf(name)} className="org-library-levels">
          {ACCESS_LEVELS.map((entry) => (
            <button key={entry.value} type="button" aria-pressed={level === entry.value} title={entry.description} onClick={() => onLevel(entry.value)}>
              {entry.label}
            </button>
          ))}
        </span>
      ) : null}
    </li>
  );
}

export function OrgFolderDialog({ orgId, folder, service, onClose, onSaved }: { orgId: string; folder: OrgFolder | null; service: OrgAdminService; onClose: () => void; onSaved: () => void }) {
  const [form, setForm] = useState<FolderFormValues>(() => (folder ? folderFormOf(folder) : emptyFolderForm()));
  const [reads, setReads] = useState<Reads | null>(null);
  const [access, setAccess] = useState<MemberAccess | null>(null);
  const [nameMissing, setNameMissing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const id = useId();

  useEffect(() => {
    let current = true;
    void readAccess(service, orgId, folder).then((read) => {
      if (!current) return;
      setReads(read);
      setAccess(read.access);
    });
    return () => {
      current = false;
    };
  }, [service, orgId, folder]);

  const members = reads?.members ?? [];
  const shown = access ?? {};
  const allChecked = members.length > 0 && members.every((member) => member.userId in shown);

  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (saving || reads === null) return;
    if (form.name.trim() === "") {
      setNameMissing(true);
      return;
    }
    setSaving(true);
    setProblem(null);
    const body = folderBody(form, access);
    const call = folder ? service.updateOrgFolder(idOf(folder.organization_id) || orgId, idOf(folder.id), body) : service.createOrgFolder(orgId, body);
    call
      .then(() => onSaved())
      .catch((error: unknown) => {
        pageLogger.warn("[OrgFoldersPage] enregistrement du dossier", error);
        setProblem(saveFailureText(error));
        setSaving(false);
      });
  };

  return (
    <AdminModal open title={folder ? T.editTitle : T.newTitle} onClose={onClose} closable={!saving} wide className="org-library-dialog">
      <form className="org-library-form" onSubmit={submit} noValidate>
        <label htmlFor={`${id}-name`}>{T.nameLabel}</label>
        <input
          id={`${id}-name`}
          value={form.name}
          maxLength={NAME_LIMIT}
          aria-invalid={nameMissing}
          aria-describedby={nameMissing ? `${id}-name-error` : undefined}
          onChange={(event) => {
            setForm({ ...form, name: event.target.value });
            setNameMissing(false);
          }}
        />
        <AlertText text={nameMissing && T.nameRequired} id={`${id}-name-error`} className="org-library-error" />
        <label htmlFor={`${id}-description`}>{T.descriptionLabel}</label>
        <textarea id={`${id}-description`} value={form.description} maxLength={DESCRIPTION_LIMIT} rows={2} onChange={(event) => setForm({ ...form, description: event.target.value })} />
        <FolderLookFields look={form} classes={{ swatches: "org-library-swatches", swatch: "org-library-swatch", icons: "org-library-icons" }} onChange={(look) => setForm({ ...form, ...look })} />
        <fieldset className="org-library-members">
          <legend>
            {T.membersLabel} <span>{T.membersCount(selectedCount(shown, members), members.length)}</span>
          </legend>
          {reads === null ? (
            <p className="org-library-muted" role="status">
              {T.membersLoading}
            </p>
          ) : members.length === 0 ? (
            <p className="org-library-muted">{T.noMembers}</p>
          ) : (
            <>
              <button type="button" className="admin-button admin-button--small" onClick={() => setAccess(allChecked ? {} : { ...shown, ...everyMember(members) })}>
                {allChecked ? T.uncheckAll : T.checkAll}
              </button>
              <ul>
                {members.map((member) => (
                  <MemberLine
                    key={member.userId}
                    member={member}
                    level={shown[member.userId]}
                    onToggle={() => setAccess(toggledAccess(shown, member.userId))}
                    onLevel={(level) => setAccess({ ...shown, [member.userId]: level as MemberAccess[string] })}
                  />
                ))}
              </ul>
            </>
          )}
          <ul className="org-library-legend">
            {ACCESS_LEVELS.map((entry) => (
              <li key={entry.value}>
                <strong>{entry.label}</strong> {entry.legend}
              </li>
            ))}
          </ul>
        </fieldset>
        <AlertText text={problem} className="org-library-error" />
        <DialogFooterButtons cancel={T.cancel} onCancel={onClose} confirm={saving ? T.saving : folder ? T.saveButton : T.createButton} busy={saving} blocked={reads === null} />
      </form>
    </AdminModal>
  );
}
