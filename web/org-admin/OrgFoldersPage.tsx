// The organisation's shared folders: the list (with the sub-organisations'
// when asked), kept up to date by the organisation's folder events, and the
// dialogs that create, edit and delete them.

import { useEffect, useState } from "react";

import { AlertText } from "../ui/AlertText";
import { AskDialog } from "../ui/AskDialog";
import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { pageLogger } from "../shell/pageLogger";
import { FolderPictogram } from "../ui/icons";
import { useServerEvents } from "../shell/useServerEvents";
import { OrgFolderDialog } from "./OrgFolderDialog";
import { failureMessage, folderSummary, foldersTexts as T, idOf, isOwnFolderEvent, type OrgFolder } from "./orgLibraryFolders";
import { joinedText } from "./orgMembers";
import { LibraryEmpty } from "./OrgLibraryParts";
import { ColumnHeads, ListNotRead, OrgPageHeader } from "./OrgPageParts";
import { OrgTreeMenu } from "./OrgTreeMenu";
import { readWhileCurrent } from "../ui/readWhileCurrent";

import "./orgLibrary.css";
import "./orgTree.css";

type Editing = { folder: OrgFolder | null } | null;

const foldersOf = (reply: { folders?: unknown[] } | null | undefined): OrgFolder[] =>
  Array.isArray(reply?.folders) ? reply.folders.filter((folder): folder is OrgFolder => typeof folder === "object" && folder !== null && idOf((folder as OrgFolder).id) !== "") : [];

function FolderBadge({ folder }: { folder: OrgFolder }) {
  return (
    <span className="org-library-folder-icon" style={{ background: folder.color ?? "#3b82f6" }} aria-hidden="true">
      <FolderPictogram icon={folder.icon} />
    </span>
  );
}

export default function OrgFoldersPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const [includeSubOrgs, setIncludeSubOrgs] = useState(false);
  const [version, setVersion] = useState(0);
  const [folders, setFolders] = useState<OrgFolder[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<OrgFolder | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [deleteProblem, setDeleteProblem] = useState<string | null>(null);

  const reload = () => setVersion((count) => count + 1);

  useEffect(
    () =>
      readWhileCurrent(
        service.getOrgFolders(orgId, includeSubOrgs),
        (reply) => {
          setFolders(foldersOf(reply));
          setFailed(false);
        },
        (error) => {
          pageLogger.warn("[OrgFoldersPage] lecture des dossiers", error);
          setFolders(null);
          setFailed(true);
        },
      ),
    [orgId, service, includeSubOrgs, version],
  );

  useServerEvents((event) => {
    if (isOwnFolderEvent(event, orgId)) reload();
  });

  const closeDelete = () => {
    setDeleting(null);
    setDeleteProblem(null);
  };

  const runDelete = () => {
    if (!deleting) return;
    setDeleteBusy(true);
    setDeleteProblem(null);
    service
      .deleteOrgFolder(idOf(deleting.organization_id) || orgId, idOf(deleting.id))
      .then(() => {
        closeDelete();
        reload();
      })
      .catch((error: unknown) => {
        pageLogger.warn("[OrgFoldersPage] suppression du dossier", error);
        setDeleteProblem(failureMessage(error) || T.deleteFailed);
      })
      .finally(() => setDeleteBusy(false));
  };

  let body;
  if (failed || folders === null) body = <ListNotRead failed={failed} failedText={T.loadFailed} />;
  else if (folders.length === 0)
    body = (
      <LibraryEmpty title={T.noneTitle} text={T.noneText}>
        <button type="button" className="admin-button admin-button--primary" onClick={() => setEditing({ folder: null })}>
          {T.noneAction}
        </button>
      </LibraryEmpty>
    );
  else
    body = (
      <table className="org-page__table">
        <ColumnHeads columns={[T.columnFolder, T.columnDescription, T.columnOrganisation, T.columnMeetings, T.columnCreated]} />
        <tbody>
          {folders.map((folder) => {
            const name = folder.name ?? "";
            return (
              <tr key={idOf(folder.id)} data-folder-id={idOf(folder.id)}>
                <td>
                  <span className="org-library-folder">
                    <FolderBadge folder={folder} />
                    {name}
                  </span>
                </td>
                <td>{folder.description || "—"}</td>
                <td>{folder.organization_name ? <span className="org-library-chip">{folder.organization_name}</span> : "—"}</td>
                <td>{folder.meeting_count ?? 0}</td>
                <td>{joinedText(folder.created_at ?? null)}</td>
                <td>
                  <OrgTreeMenu
                    label={T.actionsFor(name)}
                    actions={[
                      { label: T.edit, run: () => setEditing({ folder }) },
                      { label: T.delete, run: () => setDeleting(folder) },
                    ]}
                  />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    );

  const meetings = deleting?.meeting_count ?? 0;
  return (
    <section className="org-page org-library-page">
      <OrgPageHeader title={T.heading} summary={folders === null ? T.loading : folderSummary(folders)}>
        <button type="button" className="admin-button admin-button--primary" onClick={() => setEditing({ folder: null })}>
          {T.create}
        </button>
      </OrgPageHeader>
      <label className="org-page__switch">
        <input type="checkbox" role="switch" checked={includeSubOrgs} onChange={(event) => setIncludeSubOrgs(event.target.checked)} />
        {T.includeSubOrgs}
      </label>
      {body}
      {editing ? (
        <OrgFolderDialog
          orgId={orgId}
          folder={editing.folder}
          service={service}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reload();
          }}
        />
      ) : null}
      <AskDialog open={deleting !== null} title={T.deleteTitle(deleting?.name ?? "")} yesLabel={T.deleteYes} busyLabel={T.deleteBusy} busy={deleteBusy} onYes={runDelete} onNo={closeDelete}>
        <p className="org-library-subtitle">{T.deleteSubtitle}</p>
        <p>{T.deleteBody(meetings)}</p>
        <AlertText text={deleteProblem} className="org-library-error" />
      </AskDialog>
    </section>
  );
}
