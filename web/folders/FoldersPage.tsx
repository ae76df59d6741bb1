// The folders page: the user's folder tree, one folder open at a time with
// its sub-folders and meetings, the dialogs that change folders, and the
// meeting detail over the page. The open folder and the open meeting live
// in the address's query (`folder`, `meeting`).

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router";

import {
  EMPTY_FOLDER_FORM,
  folderBreadcrumb,
  folderMeetings,
  folderRights,
  folderRoleLabel,
  folderService as defaultService,
  idText,
  meetingService,
  subFoldersOf,
  topLevelFolders,
  useDataStore,
  type FolderForm,
  type FolderMeetingEntry,
  type FolderRecord,
  type FolderService,
  type Meeting,
} from "../data";
import { folderMeetingToMeeting, isOwner, loadMeetingDetailHost, SummaryConfirmation, type MeetingDetailViewRules } from "../meetings";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { useRouteContext } from "../shell/routeContext";
import { getSessionToken } from "../shell/session";
import { useServerEvents } from "../shell/useServerEvents";
import { FolderPictogram } from "../ui/icons";
import { PageSectionHeader } from "../ui/PageSectionHeader";
import { ReadFailed } from "../ui/ReadFailed";
import { FolderFormDialog, FolderShareDialog, AddMeetingsDialog, DeleteFolderDialog, FolderMenu } from "./FolderDialogs";
import { folderDateLabel, folderDurationLabel, meetingCountLabel, subFolderCountLabel } from "./folderLabels";
import { foldersTexts as T } from "./texts";
import "./folders.css";

const MeetingDetailHost = lazy(() => loadMeetingDetailHost().then((module) => ({ default: module.MeetingDetailHost })));
const MeetingDetailSkeleton = lazy(() => loadMeetingDetailHost().then((module) => ({ default: module.MeetingDetailSkeleton })));

const SUCCESS_SHOWN_MS = 3_000;
const SHARED_TINT = "#7c3aed";
const idOf = (folder: { id: unknown }) => idText(folder.id);

type Dialog = { kind: "create" } | { kind: "edit"; folder: FolderRecord } | { kind: "delete"; folder: FolderRecord } | { kind: "share"; folder: FolderRecord } | { kind: "add" } | null;

export default function FoldersPage({ service = defaultService }: { service?: FolderService }) {
  const notify = useNotification();
  const { currentUser } = useRouteContext();
  const folders = useDataStore((state) => state.folders) as FolderRecord[];
  const foldersStatus = useDataStore((state) => state.foldersMeta.status);
  const meetings = useDataStore((state) => state.meetings);
  const sharedMeetings = useDataStore((state) => state.sharedMeetings);
  const [params, setParams] = useSearchParams();
  const folderId = params.get("folder");
  const meetingId = params.get("meeting");

  const [open, setOpen] = useState<FolderRecord | null>(null);
  const [query, setQuery] = useState("");
  const [dialog, setDialog] = useState<Dialog>(null);
  const [menu, setMenu] = useState<{ folder: FolderRecord; button: HTMLButtonElement } | null>(null);
  const [success, setSuccessState] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const successTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const setSuccess = useCallback((text: string) => {
    clearTimeout(successTimer.current);
    setSuccessState(text);
    successTimer.current = setTimeout(() => setSuccessState(null), SUCCESS_SHOWN_MS);
  }, []);
  useEffect(() => () => clearTimeout(successTimer.current), []);

  const refresh = useCallback(async () => {
    try {
      await useDataStore.getState().fetchFolders(true);
    } catch (failure) {
      pageLogger.error("[folders] list refresh failed:", failure);
    }
  }, []);

  // A full reload: the error banner cleared first, a failure shown.
  const reload = useCallback(async () => {
    setError(null);
    try {
      await useDataStore.getState().fetchFolders(true);
    } catch {
      setError(T.loadFoldersFailed);
    }
  }, []);

  useEffect(() => {
    if (getSessionToken() === null) return;
    void useDataStore
      .getState()
      .fetchMeetings()
      .catch(() => undefined);
    useDataStore
      .getState()
      .fetchFolders(true)
      .catch(() => setError(T.loadFoldersFailed));
  }, []);

  // The open folder's detail, read again.
  const readOpen = useCallback(
    async (id: string) => {
      try {
        const detail = await service.getFolder(id);
        setOpen(detail);
      } catch {
        setError(T.loadFolderFailed);
      }
    },
    [service],
  );

  // The folder named in the address opens once the list holds it.
  const known = folders.some((folder) => idOf(folder) === folderId);
  const openedFor = useRef<string | null>(null);
  useEffect(() => {
    if (folderId === null) {
      openedFor.current = null;
      return;
    }
    if (!known || openedFor.current === folderId) return;
    openedFor.current = folderId;
    void readOpen(folderId).then(refresh);
  }, [folderId, known, readOpen, refresh]);

  const goTo = (id: string | null) => {
    setQuery("");
    setParams(
      (previous) => {
        const next = new URLSearchParams();
        if (id !== null) next.set("folder", id);
        const meeting = previous.get("meeting");
        if (meeting !== null) next.set("meeting", meeting);
        return next;
      },
      { replace: true },
    );
  };

  const openMeeting = (id: string) => {
    const next = new URLSearchParams();
    if (folderId !== null) next.set("folder", folderId);
    next.set("meeting", id);
    setParams(next);
  };
  const closeMeeting = () => {
    const next = new URLSearchParams();
    if (folderId !== null) next.set("folder", folderId);
    setParams(next, { replace: true });
  };

  const openId = open !== null && folderId !== null && idOf(open) === folderId ? folderId : null;
  const rights = open !== null && openId !== null ? folderRights(open) : null;
  const needle = query.trim().toLowerCase();
  const titles = useMemo(() => new Map(meetings.map((meeting) => [idText(meeting.id), meeting.title])), [meetings]);

  const shownFolders = useMemo(() => {
    if (openId === null) {
      return topLevelFolders(folders).filter((folder) => needle === "" || (folder.name ?? "").toLowerCase().includes(needle) || (folder.description ?? "").toLowerCase().includes(needle));
    }
    return subFoldersOf(folders, openId).filter((folder) => needle === "" || (folder.name ?? "").toLowerCase().includes(needle));
  }, [folders, openId, needle]);
  const allMeetings = useMemo(() => (open === null ? [] : folderMeetings(open.meetings, titles)), [open, titles]);
  const shownMeetings = allMeetings.filter((entry) => needle === "" || (entry.title ?? "").toLowerCase().includes(needle));
  const crumbs = openId === null ? [] : folderBreadcrumb(folders, openId);

  // Another device or person changed a folder: the list, and the open one.
  useServerEvents((event) => {
    if (typeof event.type !== "string" || !event.type.startsWith("folder.")) return;
    void refresh();
    if (openId !== null) void readOpen(openId);
  });

  const afterChange = async (text: string) => {
    setSuccess(text);
    await reload();
    if (openId !== null) await readOpen(openId);
  };

  // A change on the backend; its failure is said and ends the caller's step.
  const changed = async (change: () => Promise<unknown>, failed: string): Promise<boolean> => {
    try {
      await change();
      return true;
    } catch {
      setError(failed);
      return false;
    }
  };

  const submitForm = async (form: FolderForm, editing: FolderRecord | null) => {
    if (editing === null) {
      const parent = openId;
      if (!(await changed(() => service.createFolder(form, parent), T.createFailed))) return false;
      setSuccess(parent === null ? T.created : T.subCreated);
      await refresh();
      return true;
    }
    if (!(await changed(() => service.updateFolder(idOf(editing), form), T.editFailed))) return false;
    useDataStore.getState().invalidateFolders();
    setSuccess(T.edited);
    await reload();
    if (openId === idOf(editing)) await readOpen(openId);
    return true;
  };

  const deleteFolder = async (folder: FolderRecord) => {
    if (!(await changed(() => service.deleteFolder(idOf(folder)), T.deleteFailed))) return;
    setSuccess(T.deleted);
    if (openId === idOf(folder)) goTo(null);
    await refresh();
  };

  const removeFromSpace = async (folder: FolderRecord) => {
    if (!(await changed(() => service.removeFolderFromMySpace(idOf(folder)), T.removeFromSpaceFailed))) return;
    if (openId === idOf(folder)) goTo(null);
    useDataStore.getState().invalidateFolders();
    setSuccess(T.removedFromSpace);
    await reload();
  };

  const addMeetings = async (ids: string[]) => {
    if (openId === null) return;
    let added = 0;
    let failed = 0;
    for (const id of ids) {
      try {
        await service.addMeetingToFolder(openId, id);
        added += 1;
      } catch {
        failed += 1;
      }
    }
    await readOpen(openId);
    setError(null);
    await refresh();
    if (added > 0) setSuccess(added === 1 ? T.addedOne : T.addedMany(added));
    if (failed > 0) setError(failed === 1 ? T.addFailedOne : T.addFailedMany(failed));
  };

  const removeMeeting = async (entry: FolderMeetingEntry) => {
    if (openId === null) return;
    if (!(await changed(() => service.removeMeetingFromFolder(openId, idText(entry.meeting_id)), T.removeMeetingFailed))) return;
    await reload();
    await readOpen(openId);
  };

  // The meeting shown over the page: the store's; else it is read first
  // (a skeleton of the detail meanwhile), then shown as read over what the
  // folder's entry says of it, its tab chosen from what was read. A meeting
  // the backend no longer gives (one shared through a folder whose record
  // the user cannot read) shows what the entry says.
  const held = useMemo(() => {
    if (meetingId === null) return null;
    return meetings.find((meeting) => idText(meeting.id) === meetingId) ?? sharedMeetings.find((meeting) => idText(meeting.id) === meetingId) ?? null;
  }, [meetingId, meetings, sharedMeetings]);
  const entry = meetingId === null ? undefined : open?.meetings?.find((item) => idText(item.meeting_id) === meetingId);
  const [read, setRead] = useState<{ id: string; meeting: Meeting | null } | null>(null);
  const needsRead = meetingId !== null && held === null;
  useEffect(() => {
    if (!needsRead || meetingId === null) return undefined;
    let live = true;
    meetingService.getMeetingDetails(meetingId).then(
      (details) => live && setRead({ id: meetingId, meeting: details.transcript_status === "deleted" ? null : details }),
      (failure: unknown) => {
        pageLogger.warn("[folders] meeting unread:", failure);
        if (live) setRead({ id: meetingId, meeting: null });
      },
    );
    return () => {
      live = false;
    };
  }, [needsRead, meetingId]);
  const detail = useMemo((): { meeting: Meeting; tab: "transcription" | null } | "reading" | null => {
    if (meetingId === null) return null;
    if (held) return { meeting: held, tab: null };
    if (read?.id !== meetingId) return "reading";
    const listed = entry ? folderMeetingToMeeting({ ...entry, meeting_id: idText(entry.meeting_id), summary_status: entry.summary_status as Meeting["summary_status"] }) : null;
    if (read.meeting) return { meeting: { ...listed, ...read.meeting, id: meetingId }, tab: null };
    if (listed) return { meeting: listed, tab: null };
    return { meeting: { id: meetingId, title: T.loadingMeeting }, tab: "transcription" };
  }, [meetingId, held, read, entry]);

  // From here the detail deletes the user's own meetings; the folder shown
  // is read again without it.
  const userId = currentUser?.id;
  const detailRules = useMemo(
    (): MeetingDetailViewRules => ({
      preselectDefaultTemplate: true,
      deletion: {
        offered: (meeting) => meeting.is_shared !== true && ((meeting.owner_id ?? meeting.user_id) === undefined || isOwner(meeting, userId)),
        deleted: () => {
          if (openId !== null) void readOpen(openId);
        },
      },
    }),
    [openId, readOpen, userId],
  );

  const showSkeleton = foldersStatus === "loading" && folders.length === 0;
  // A read that failed with no folder held is no empty list.
  const readFailed = foldersStatus === "error" && folders.length === 0;

  return (
    <div className="folders-page">
      <PageSectionHeader icon={<FolderPictogram icon="folder" />} title={T.title} subtitle={T.subtitle} />
      <div className="folders-banners" aria-live="polite">
        {success ? <p className="folders-banner folders-banner--success">{success}</p> : null}
        {error ? (
          <p className="folders-banner folders-banner--error" role="alert">
            {error}
          </p>
        ) : null}
      </div>
      <nav aria-label={T.breadcrumb} className="folders-breadcrumb">
        <ol>
          <li>
            {crumbs.length === 0 ? (
              <span aria-current="page">⌂ {T.root}</span>
            ) : (
              <button type="button" className="folders-crumb" onClick={() => goTo(null)}>
                ⌂ {T.root}
              </button>
            )}
          </li>
          {crumbs.map((folder, index) => (
            <li key={idOf(folder)}>
              <span aria-hidden="true"> › </span>
              {index === crumbs.length - 1 ? (
                <span aria-current="page">{folder.name}</span>
              ) : (
                <button type="button" className="folders-crumb" onClick={() => goTo(idOf(folder))}>
                  {folder.name}
                </button>
              )}
            </li>
          ))}
        </ol>
      </nav>

      {open !== null && openId !== null && rights !== null ? (
        <header className="folder-header">
          <h2>{open.name}</h2>
          {open.is_shared === true ? <span className="folder-badge">{open.shared_by ? T.sharedBy(open.shared_by, folderRoleLabel(open.my_role)) : folderRoleLabel(open.my_role)}</span> : null}
          {rights.share ? (
            <button type="button" className="folders-secondary" onClick={() => setDialog({ kind: "share", folder: open })}>
              {T.shareRoles}
            </button>
          ) : null}
          {open.description ? <p className="folder-description">{open.description}</p> : null}
        </header>
      ) : null}

      <div className="folders-toolbar">
        <input
          type="search"
          className="folders-search"
          aria-label={openId === null ? T.searchFolders : T.searchMeetings}
          placeholder={openId === null ? T.searchFolders : T.searchMeetings}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {openId === null || rights?.createSubFolder === true ? (
          <button type="button" className="folders-primary" onClick={() => setDialog({ kind: "create" })}>
            <span className="folders-wide">{openId === null ? T.newFolder : T.subFolder}</span>
            <span className="folders-narrow" aria-hidden="true">
              {T.narrowFolder}
            </span>
          </button>
        ) : null}
        {rights?.addMeetings === true ? (
          <button type="button" className="folders-primary" onClick={() => setDialog({ kind: "add" })}>
            {T.addMeeting}
          </button>
        ) : null}
      </div>

      {openId !== null ? (
        <p className="folders-counts">
          {subFolderCountLabel(shownFolders.length)} · {meetingCountLabel(shownMeetings.length)}
        </p>
      ) : null}

      {showSkeleton ? (
        <div className="folders-grid" aria-label={T.loadingFolders} role="status">
          {[0, 1, 2].map((index) => (
            <div key={index} className="folder-card folder-card--skeleton" />
          ))}
        </div>
      ) : (
        <div className="folders-grid">
          {openId === null ? (
            <button type="button" className="folder-card folder-card--new" onClick={() => setDialog({ kind: "create" })}>
              <span className="folder-card-name">{T.newFolder}</span>
              <span className="folder-card-line">{T.newFolderLine}</span>
            </button>
          ) : null}
          {shownFolders.map((folder) => (
            <FolderCard key={idOf(folder)} folder={folder} onOpen={() => goTo(idOf(folder))} onOptions={(button) => setMenu({ folder, button })} />
          ))}
        </div>
      )}

      {openId === null && readFailed ? (
        <ReadFailed text={T.loadFoldersFailed} onRetry={() => void reload()} className="folders-empty" buttonClassName="folders-primary" />
      ) : openId === null && !showSkeleton && shownFolders.length === 0 ? (
        needle === "" ? (
          <div className="folders-empty">
            <h3>{T.noFolders}</h3>
            <p>{T.noFoldersLine}</p>
            <button type="button" className="folders-primary" onClick={() => setDialog({ kind: "create" })}>
              {T.createFolder}
            </button>
          </div>
        ) : (
          <div className="folders-empty">
            <h3>{T.noFolderFound}</h3>
            <p>{T.tryAnother}</p>
          </div>
        )
      ) : null}

      {openId !== null && rights !== null ? (
        shownMeetings.length === 0 ? (
          <div className="folders-empty">
            <h3>{needle === "" ? T.noMeetings : T.noMeetingMatch}</h3>
            {needle === "" && rights.addMeetings ? (
              <button type="button" className="folders-primary" onClick={() => setDialog({ kind: "add" })}>
                {T.addMeeting}
              </button>
            ) : null}
          </div>
        ) : (
          <ul className="folder-meetings">
            {shownMeetings.map((entry) => (
              <li key={idText(entry.meeting_id)} className="folder-meeting" data-meeting-id={idText(entry.meeting_id)}>
                <button type="button" className="folder-meeting-open" onClick={() => openMeeting(idText(entry.meeting_id))}>
                  <span className="folder-meeting-title">{entry.title || T.untitled}</span>
                  <span className="folder-meeting-line">
                    {folderDateLabel(entry.date)}
                    {typeof entry.duration_seconds === "number" && entry.duration_seconds > 0 ? ` · ${folderDurationLabel(entry.duration_seconds)}` : ""}
                  </span>
                  {entry.summary_status === "completed" ? <span className="folder-chip">{T.summary}</span> : null}
                  {entry.summary_status === "processing" ? (
                    <span className="folder-chip">
                      <span className="kit-spinner kit-spinner--small kit-spinner--current" aria-hidden="true" /> {T.processing}
                    </span>
                  ) : null}
                </button>
                {rights.removeMeetings ? (
                  <button type="button" className="folder-meeting-remove" title={T.removeMeeting} aria-label={T.removeMeeting} onClick={() => void removeMeeting(entry)}>
                    ×
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        )
      ) : null}

      {menu !== null ? (
        <FolderMenu
          anchor={menu.button}
          rights={folderRights(menu.folder)}
          onClose={() => setMenu(null)}
          onEdit={() => setDialog({ kind: "edit", folder: menu.folder })}
          onShare={() => setDialog({ kind: "share", folder: menu.folder })}
          onRemoveFromSpace={() => void removeFromSpace(menu.folder)}
          onDelete={() => setDialog({ kind: "delete", folder: menu.folder })}
        />
      ) : null}

      {dialog?.kind === "create" || dialog?.kind === "edit" ? (
        <FolderFormDialog
          title={dialog.kind === "edit" ? T.editTitle : openId === null ? T.newFolder : T.newSubFolder}
          submitLabel={dialog.kind === "edit" ? T.save : T.create}
          initial={
            dialog.kind === "edit"
              ? {
                  name: dialog.folder.name ?? "",
                  description: dialog.folder.description ?? "",
                  color: dialog.folder.color ?? EMPTY_FOLDER_FORM.color,
                  icon: dialog.folder.icon ?? EMPTY_FOLDER_FORM.icon,
                }
              : EMPTY_FOLDER_FORM
          }
          onLimit={(limit) => notify.showWarningPopup(T.limitTitle, T.limitText(limit))}
          onSubmit={(form) => submitForm(form, dialog.kind === "edit" ? dialog.folder : null)}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "delete" ? (
        <DeleteFolderDialog
          name={dialog.folder.name ?? ""}
          onConfirm={() => {
            const folder = dialog.folder;
            setDialog(null);
            void deleteFolder(folder);
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === "share" ? (
        <FolderShareDialog folder={dialog.folder} service={service} onShared={() => void afterChange(T.shared)} onRevoked={() => void refresh()} onError={setError} onClose={() => setDialog(null)} />
      ) : null}
      {dialog?.kind === "add" && open !== null ? (
        <AddMeetingsDialog meetings={meetings} inFolder={new Set(allMeetings.map((entry) => idText(entry.meeting_id)))} onAdd={addMeetings} onClose={() => setDialog(null)} />
      ) : null}

      <SummaryConfirmation />
      {detail === "reading" ? (
        <Suspense fallback={null}>
          <MeetingDetailSkeleton label={T.loadingMeeting} onClose={closeMeeting} />
        </Suspense>
      ) : detail !== null ? (
        <Suspense fallback={null}>
          <MeetingDetailHost key={idText(detail.meeting.id)} meeting={detail.meeting} requestedTab={detail.tab} rules={detailRules} onClosed={closeMeeting} />
        </Suspense>
      ) : null}
    </div>
  );
}

function FolderCard({ folder, onOpen, onOptions }: { folder: FolderRecord; onOpen: () => void; onOptions: (button: HTMLButtonElement) => void }) {
  const tint = folder.is_shared === true ? SHARED_TINT : (folder.color ?? "#3b82f6");
  const count = typeof folder.meeting_count === "number" ? folder.meeting_count : 0;
  const name = folder.name ?? "";
  return (
    <div className="folder-card" style={{ borderColor: tint }} data-folder-id={idOf(folder)}>
      <span className="folder-card-tab" style={{ background: tint }} aria-hidden="true" />
      <button type="button" className="folder-card-open" onClick={onOpen}>
        <span className="folder-card-icon" style={{ color: tint }} aria-hidden="true">
          <FolderPictogram icon={folder.icon} />
        </span>
        <span className="folder-card-name">{name}</span>
        <span className="folder-card-line">{meetingCountLabel(count)}</span>
        {folder.is_shared === true ? <span className="folder-badge">{folder.shared_by ? T.by(folder.shared_by) : folderRoleLabel(folder.my_role)}</span> : null}
      </button>
      <button type="button" className="folder-card-options" aria-label={T.options(name)} aria-haspopup="menu" onClick={(event) => onOptions(event.currentTarget)}>
        ⋮
      </button>
    </div>
  );
}
