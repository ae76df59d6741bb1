// Who may use a template: the users with their assignment, a search on
// e-mail and names, and a switch per active user.

import { useCallback, useEffect, useState } from "react";

import type { Template } from "../../data/templateService";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { AdminModal, CloseButtonRow } from "../../ui/AskDialog";
import { assignmentName, matchingAssignments, type TemplateAssignment } from "./templatesAdmin";
import type { TemplatesAdminService } from "./templatesAdminService";
import { DataTable } from "../common/DataTable";
import { shellTexts } from "../common/texts";
import { templatesTexts as T } from "./texts";
import { SearchField } from "../common/SearchField";

export function TemplateAssignmentsDialog({ template, service, onClose }: { template: Template; service: TemplatesAdminService; onClose: () => void }) {
  const notify = useNotification();
  const [users, setUsers] = useState<TemplateAssignment[]>([]);
  const [search, setSearch] = useState("");
  const [changing, setChanging] = useState<Set<string>>(new Set());

  const load = useCallback(async () => {
    try {
      setUsers(await service.assignments(template.id));
    } catch (error) {
      pageLogger.warn("[TemplateAssignments] read failed:", error);
      notify.showErrorPopup(shellTexts.error, T.assignLoadFailed);
    }
  }, [service, template.id, notify]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const flip = async (user: TemplateAssignment) => {
    const key = String(user.user_id);
    setChanging((was) => new Set(was).add(key));
    try {
      if (user.has_template) {
        await service.unassign(template.id, user.user_id);
        notify.showSuccessPopup(shellTexts.success, T.withdrawn(user.email));
      } else {
        await service.assign(template.id, user.user_id);
        notify.showSuccessPopup(shellTexts.success, T.granted(user.email));
      }
      await load();
    } catch (error) {
      pageLogger.warn("[TemplateAssignments] change failed:", error);
      notify.showErrorPopup(shellTexts.error, T.assignFailed);
    } finally {
      setChanging((was) => {
        const next = new Set(was);
        next.delete(key);
        return next;
      });
    }
  };

  const listed = matchingAssignments(users, search);
  const assigned = listed.filter((user) => user.has_template).length;
  return (
    <AdminModal open title={T.assignTitle} onClose={onClose} wide>
      <p>
        {T.assignFor(template.name)} <span className="admin-badge admin-badge--blue">{T.assignedChip(assigned, listed.length)}</span>
      </p>
      <SearchField label={T.assignSearch} value={search} onChange={setSearch} />
      <DataTable columns={T.assignColumns} rows={listed} empty={search.trim() ? T.noUserFound : T.noUserAvailable}>
        {(user) => {
          const tip = user.has_template ? T.withdraw : T.grant;
          return (
            <tr key={String(user.user_id)}>
              <td>{assignmentName(user)}</td>
              <td>{user.is_active ? T.active : T.inactive}</td>
              <td>{user.has_template ? T.assigned : T.notAssigned}</td>
              <td>
                <label className="admin-toggle" title={tip}>
                  <input
                    type="checkbox"
                    role="switch"
                    aria-label={`${tip} — ${user.email}`}
                    checked={user.has_template}
                    disabled={!user.is_active || changing.has(String(user.user_id))}
                    onChange={() => void flip(user)}
                  />
                </label>
              </td>
            </tr>
          );
        }}
      </DataTable>
      <CloseButtonRow label={T.close} onClose={onClose} />
    </AdminModal>
  );
}
