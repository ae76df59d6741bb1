// The users tab: figures, search, the sortable list with its row actions,
// the creation dialog and the deletion question.

import { useEffect, useRef, useState } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatNumber } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { Figure } from "../common/Figure";
import { AskDialog } from "../../ui/AskDialog";
import { CreateUserDialog } from "./CreateUserDialog";
import { backendDateText } from "../operations/liveSessions";
import { shellTexts } from "../common/texts";
import { usersTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { initialOf, pictureAddress, refusalText, SEARCH_DELAY_MS, totalHours, USERS_REFRESH_MS, type AdminUser } from "./users";
import type { SortKey, UsersList } from "./useUsersList";
import { AlertText } from "../../ui/AlertText";
import { SmallButton } from "../common/SmallButton";

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit" });
export const userDate = (text: string | null | undefined): string => backendDateText(text, (time) => shortDate.format(time));

export function UserPicture({ user, size = 36 }: { user: AdminUser; size?: number }) {
  const address = pictureAddress(user.profile_picture_url);
  const [failed, setFailed] = useState(false);
  if (!address || failed) {
    return (
      <span className="admin-initial" style={{ width: size, height: size }} aria-hidden="true">
        {initialOf(user)}
      </span>
    );
  }
  return <img className="admin-picture" src={address} alt="" width={size} height={size} onError={() => setFailed(true)} />;
}

function SortArrow({ active, order }: { active: boolean; order: "asc" | "desc" }) {
  if (!active)
    return (
      <span className="admin-sort admin-sort--idle" aria-hidden="true">
        ↕
      </span>
    );
  return (
    <span className="admin-sort" aria-hidden="true">
      {order === "asc" ? "↑" : "↓"}
    </span>
  );
}

export function UsersTab({ list, service }: { list: UsersList; service: AdminService }) {
  const notify = useNotification();
  const openUser = useAdminNav();
  const [typed, setTyped] = useState(list.search);
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState<AdminUser | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const { setSearch, reload } = list;

  // The search applies 500 ms after the last keystroke.
  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return undefined;
    }
    const timer = setTimeout(() => setSearch(typed), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed, setSearch]);

  // Every minute while the tab is shown.
  useEffect(() => {
    const timer = setInterval(() => void reload(), USERS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [reload]);

  const toggle = async (user: AdminUser) => {
    try {
      await service.toggleUser(user.id);
      await reload();
      notify.showSuccessPopup(shellTexts.success, texts.toggled);
    } catch (error) {
      pageLogger.error("[AdminUsers] toggle failed:", error);
      notify.showErrorPopup(shellTexts.error, refusalText(error, texts.toggleFailed, "message-first"));
    }
  };

  const remove = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    try {
      await service.deleteUser(deleting.id);
      await reload();
      setDeleting(null);
      notify.showSuccessPopup(shellTexts.success, texts.deletion.done);
    } catch (error) {
      pageLogger.error("[AdminUsers] delete failed:", error);
      notify.showErrorPopup(shellTexts.error, refusalText(error, texts.deletion.failed, "message-first"));
    } finally {
      setDeleteBusy(false);
    }
  };

  const sortHeader = (key: SortKey, label: string) => (
    <th scope="col" aria-sort={list.sortBy === key ? (list.sortOrder === "asc" ? "ascending" : "descending") : undefined}>
      <button type="button" className="admin-sort-button" onClick={() => list.sortOn(key)}>
        {label} <SortArrow active={list.sortBy === key} order={list.sortOrder} />
      </button>
    </th>
  );

  const stats = list.stats;
  return (
    <section className="admin-users">
      {stats?.users && stats.meetings ? (
        <div className="admin-figures">
          <Figure label={texts.usersTotal} value={formatNumber(stats.users.total ?? 0)} />
          <Figure label={texts.online} value={formatNumber(stats.users.online ?? 0)} />
          <Figure label={texts.meetingsTotal} value={formatNumber(stats.meetings.total ?? 0)} />
          <Figure label={texts.totalDuration} value={totalHours(stats.meetings.total_duration)} />
        </div>
      ) : null}
      <div className="admin-toolbar">
        <input type="search" className="admin-input" aria-label={texts.searchLabel} placeholder={texts.searchPlaceholder} value={typed} onChange={(event) => setTyped(event.target.value)} />
        <button type="button" className="admin-button" onClick={() => void reload()} disabled={list.loading}>
          {texts.refresh}
        </button>
        <button type="button" className="admin-button admin-button--primary" onClick={() => setCreating(true)}>
          {texts.create}
        </button>
      </div>
      <AlertText className="admin-error" text={list.failure} />
      <div className="admin-tight admin-table-wrap">
        <table className="admin-table">
          <thead>
            <tr>
              <th scope="col">{texts.columns.user}</th>
              <th scope="col">{texts.columns.status}</th>
              {sortHeader("connection", texts.columns.connection)}
              {sortHeader("created", texts.columns.signup)}
              <th scope="col">{texts.columns.meetings}</th>
              <th scope="col">{texts.columns.actions}</th>
            </tr>
          </thead>
          <tbody>
            {list.users.length === 0 ? (
              <tr>
                <td colSpan={6}>{texts.none}</td>
              </tr>
            ) : (
              list.users.map((user) => (
                <tr key={user.id} className="admin-row--link" onClick={() => openUser(user.id)}>
                  <td>
                    <div className="admin-user-cell">
                      <UserPicture user={user} />
                      <div>
                        <div className="admin-strong">{user.full_name || texts.noName}</div>
                        <div className="admin-muted">{user.email}</div>
                        {user.oauth_provider ? <span className="admin-badge">{user.oauth_provider === "google" ? "Google" : user.oauth_provider}</span> : null}
                      </div>
                    </div>
                  </td>
                  <td>
                    <span className={user.is_active ? "admin-badge admin-badge--green" : "admin-badge admin-badge--grey"}>{user.is_active ? texts.active : texts.inactive}</span>
                  </td>
                  <td>
                    {user.is_online ? texts.isOnline : texts.isOffline}
                    {user.last_activity ? <div className="admin-muted">{userDate(user.last_activity)}</div> : null}
                  </td>
                  <td>{userDate(user.created_at)}</td>
                  <td>{texts.meetingCount(user.meeting_count ?? 0)}</td>
                  <td onClick={(event) => event.stopPropagation()}>
                    <div className="admin-row-actions">
                      <SmallButton onClick={() => openUser(user.id)}>{texts.details}</SmallButton>
                      <SmallButton onClick={() => void toggle(user)}>{user.is_active ? texts.deactivate : texts.activate}</SmallButton>
                      <SmallButton onClick={() => setDeleting(user)} danger>
                        {texts.remove}
                      </SmallButton>
                    </div>
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
      {list.pages > 1 ? (
        <div className="admin-pager">
          <button type="button" className="admin-button" aria-label={texts.previous} disabled={list.page <= 1} onClick={() => list.setPage(list.page - 1)}>
            ‹
          </button>
          <span>{texts.pageOf(list.page, list.pages)}</span>
          <button type="button" className="admin-button" aria-label={texts.next} disabled={list.page >= list.pages} onClick={() => list.setPage(list.page + 1)}>
            ›
          </button>
        </div>
      ) : null}
      {creating ? <CreateUserDialog service={service} onClose={() => setCreating(false)} onCreated={() => reload()} /> : null}
      <AskDialog
        open={deleting !== null}
        title={texts.deletion.title}
        yesLabel={texts.deletion.confirm}
        busyLabel={texts.deletion.running}
        busy={deleteBusy}
        onYes={() => void remove()}
        onNo={() => setDeleting(null)}
      >
        <p>{texts.deletion.question(deleting?.full_name || deleting?.email || "")}</p>
        <div className="admin-danger-box">
          <p>{texts.deletion.warning}</p>
          <ul>
            {texts.deletion.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </div>
      </AskDialog>
    </section>
  );
}
