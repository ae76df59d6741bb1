// "Mes échanges": the user's meetings and those shared with them, newest
// first in day groups, searched, loaded 30 at a time (drawn only where the
// list is scrolled to); the recordings not
// on the backend yet; the import of a file chosen, dropped on the page or
// dropped on the window from the desktop; and the meeting shown over the
// list.

import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate, useParams, useSearchParams } from "react-router";

import { meetingService, useDataStore, type Meeting } from "../data";
import { invoke, listen } from "../platform/bridge";
import { isDesktopShell } from "../recording";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { getSessionToken } from "../shell/session";
import { useRouteContext } from "../shell/routeContext";
import { ConfirmationDialog } from "../ui/ConfirmationDialog";
import { Dialog } from "../ui/Dialog";
import { MeetingListSkeleton } from "../ui/Skeleton";
import { DemoGuidedTour } from "./DemoGuidedTour";
import type { TourStep } from "./demoTour";
import { droppedAudioPaths, droppedFile, isMediaFile } from "./droppedFiles";
import { dayGroups, FIRST_PAGE, headerFigures, NEXT_PAGE, shownMeetings, titleOf } from "./exchangesRules";
import { useGenerationStore } from "./generationStore";
import { ImportDialog } from "./ImportDialog";
import { MeetingDetailHost } from "./MeetingDetailHost";
import type { DetailTab } from "./meetingDetailRules";
import { MeetingShareFlow } from "./MeetingShareFlow";
import type { CardActions } from "./MeetingCard";
import { MeetingRows } from "./MeetingRows";
import { OfflinePendingCards, usePendingSources } from "./OfflinePendingCards";
import { SummaryConfirmation } from "./SummaryConfirmation";
import { exchangesTexts as T } from "./texts";
import { useProcessingPoll } from "./useProcessingPoll";
import "./exchanges.css";

export const REOPEN_GUARD_MS = 500;
const LOAD_MORE_MARGIN_PX = 360;
const REFRESHING_EVENTS = new Set(["meeting.shared", "meeting.unshared", "meeting.deleted", "meeting.summary_ready"]);

interface Opened {
  meeting: Meeting;
  tab: DetailTab | null;
  from: HTMLElement | null;
}

function DeleteDialog({ meeting, onDone }: { meeting: Meeting; onDone: (deleted: boolean) => void }) {
  const notify = useNotification();
  const [running, setRunning] = useState(false);
  const cancel = useRef<HTMLButtonElement>(null);
  const confirm = async () => {
    setRunning(true);
    try {
      await meetingService.deleteMeeting(meeting.id);
      const store = useDataStore.getState();
      store.removeMeeting(meeting.id);
      store.invalidateSharedMeetings();
      void store.fetchSharedMeetings(true);
      onDone(true);
    } catch {
      notify.showErrorPopup(T.error, T.deleteFailed);
      setRunning(false);
    }
  };
  return (
    <Dialog onClose={running ? undefined : () => onDone(false)} role="alertdialog" labelledBy="delete-title" describedBy="delete-question" className="delete-dialog" initialFocus={cancel}>
      <h2 id="delete-title">{T.deleteTitle}</h2>
      <p id="delete-question">{T.deleteQuestion}</p>
      <p className="delete-name">{titleOf(meeting) || T.untitled}</p>
      <p className="delete-warning">{T.deleteWarning}</p>
      <div className="import-buttons">
        <button ref={cancel} type="button" disabled={running} onClick={() => onDone(false)}>
          {T.cancel}
        </button>
        <button type="button" className="danger" disabled={running} onClick={() => void confirm()}>
          {running ? T.deleting : T.delete}
        </button>
      </div>
    </Dialog>
  );
}

// A summary the processing poll saw finishing: its generation completed.
const markSummaryCompleted = (meetingId: string) => useGenerationStore.getState().markCompleted(meetingId);

const hasFiles = (event: DragEvent): boolean => Array.from(event.dataTransfer?.types ?? []).includes("Files");

// The full-page layer of a drag carrying files: the page's own drags and
// the window's (a drag from another program, which the program takes
// before the page and tells of by its events).
function useDropLayer(onFile: (file: File) => void): boolean {
  const [domHover, setDomHover] = useState(false);
  const [windowHover, setWindowHover] = useState(false);
  const latest = useRef(onFile);
  useEffect(() => {
    latest.current = onFile;
  });

  useEffect(() => {
    let depth = 0;
    const enter = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth += 1;
      setDomHover(true);
    };
    const over = (event: DragEvent) => {
      if (hasFiles(event)) event.preventDefault();
    };
    const leave = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDomHover(false);
    };
    const drop = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      depth = 0;
      setDomHover(false);
      const file = event.dataTransfer?.files[0];
      if (file && isMediaFile(file)) latest.current(file);
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, []);

  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let stopped = false;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void) => {
      if (stopped) stop();
      else stops.push(stop);
    };
    void listen("window-file-drag-enter", () => setWindowHover(true)).then(keep);
    void listen("window-file-drag-leave", () => setWindowHover(false)).then(keep);
    void listen("window-file-drop", ({ payload }) => {
      setWindowHover(false);
      const paths = droppedAudioPaths(payload?.paths);
      if (paths.length === 0) return;
      pageLogger.warn(T.dropLog(paths.length));
      const first = paths[0] as string;
      invoke("read_dropped_audio_file", { path: first })
        .then((bytes) => {
          if (!stopped) latest.current(droppedFile(first, bytes));
        })
        .catch((error: unknown) => pageLogger.warn(T.dropFailedLog, error));
    }).then(keep);
    return () => {
      stopped = true;
      for (const stop of stops) stop();
    };
  }, []);

  return domHover || windowHover;
}

// The time the cards' ages are read against, once a minute.
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export default function ExchangesPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const { meetingId } = useParams();
  const [searchParams] = useSearchParams();
  const notify = useNotification();
  const { currentUser } = useRouteContext();
  const meetings = useDataStore((state) => state.meetings);
  const sharedMeetings = useDataStore((state) => state.sharedMeetings);
  const status = useDataStore((state) => state.meetingsMeta.status);

  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [rendered, setRendered] = useState(FIRST_PAGE);
  const [growing, setGrowing] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [toDelete, setToDelete] = useState<Meeting | null>(null);
  const [tourStep, setTourStep] = useState<TourStep>("done");
  const [deletedShown, setDeletedShown] = useState(false);
  const [uploadedShown, setUploadedShown] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [importFile, setImportFile] = useState<File | null>(null);
  const [importKey, setImportKey] = useState(0);
  const [sharing, setSharing] = useState<Meeting | null>(null);
  const closing = useRef(false);
  const lastClose = useRef(0);
  const list = useRef<HTMLDivElement>(null);
  const aboveRows = useRef<HTMLDivElement>(null);

  useProcessingPoll(notify, markSummaryCompleted);
  const { jobs, recordings } = usePendingSources(meetings);

  // The first read, a moment after the page is drawn.
  useEffect(() => {
    if (!getSessionToken()) return undefined;
    const timer = setTimeout(() => void useDataStore.getState().fetchAllProgressive(), 50);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    const onEvent = (event: Event) => {
      const type = (event as CustomEvent<{ type?: unknown }>).detail?.type;
      if (typeof type === "string" && (REFRESHING_EVENTS.has(type) || type.startsWith("folder."))) void useDataStore.getState().fetchMeetings(true);
    };
    window.addEventListener("vantrel:server-event", onEvent);
    return () => window.removeEventListener("vantrel:server-event", onEvent);
  }, []);

  const shown = useMemo(() => shownMeetings(meetings, sharedMeetings, deferredSearch), [meetings, sharedMeetings, deferredSearch]);
  const now = useMinuteClock();
  const groups = useMemo(() => dayGroups(shown.slice(0, rendered), now), [shown, rendered, now]);
  const figures = useMemo(() => headerFigures(meetings), [meetings]);
  const more = shown.length > rendered;

  const loadMore = useCallback(() => {
    if (growing) return;
    setGrowing(true);
    requestAnimationFrame(() => {
      setRendered((count) => count + NEXT_PAGE);
      setGrowing(false);
    });
  }, [growing]);

  const onScroll = () => {
    const element = list.current;
    if (!element || !more) return;
    if (element.scrollHeight - element.scrollTop - element.clientHeight <= LOAD_MORE_MARGIN_PX) loadMore();
  };

  const open = useCallback(
    (meeting: Meeting, tab?: DetailTab, from?: HTMLElement) => {
      if (closing.current || Date.now() - lastClose.current < REOPEN_GUARD_MS) return;
      const held = useDataStore.getState().getMeetingById(meeting.id) ?? meeting;
      void useDataStore.getState().fetchTemplates(true);
      if (location.pathname !== `/meetings/${meeting.id}`) void navigate(`/meetings/${encodeURIComponent(meeting.id)}`, { state: location.state as unknown });
      setOpened({ meeting: held, tab: tab ?? null, from: from ?? null });
    },
    [location.pathname, location.state, navigate],
  );

  const close = useCallback(() => {
    closing.current = true;
    const from = opened?.from;
    setOpened(null);
    lastClose.current = Date.now();
    const back = (location.state as { returnTo?: unknown } | null)?.returnTo;
    void navigate(typeof back === "string" ? back : "/meetings", { replace: true });
    closing.current = false;
    requestAnimationFrame(() => {
      if (from && document.contains(from)) from.focus();
      else if (opened) document.querySelector<HTMLElement>(`[data-meeting-id="${CSS.escape(opened.meeting.id)}"]`)?.focus();
    });
  }, [location.state, navigate, opened]);

  // "/meetings/{id}" (and "?tab=summary" or "?tab=transcription"): that
  // meeting, once the store holds it.
  const addressTab = searchParams.get("tab");
  useEffect(() => {
    if (!meetingId || opened || closing.current) return;
    const own = meetings.find((m) => m.id === meetingId);
    const shared = own ? undefined : sharedMeetings.find((m) => m.id === meetingId);
    const held = own ?? (shared ? { ...shared, is_shared: true } : undefined);
    if (held) open(held, addressTab === "summary" || addressTab === "transcription" ? addressTab : undefined);
  }, [meetingId, meetings, sharedMeetings, opened, open, addressTab]);

  const actions = useMemo<CardActions>(
    () => ({
      onOpen: open,
      onShare: setSharing,
      onDelete: setToDelete,
      onError: (title, text) => notify.showErrorPopup(title, text),
      onSuccess: (title, text) => notify.showSuccessPopup(title, text),
    }),
    [open, notify],
  );

  const refresh = async () => {
    setRefreshing(true);
    try {
      await useDataStore.getState().fetchMeetings(true);
    } finally {
      setRefreshing(false);
    }
  };

  const startImport = useCallback((file: File | null) => {
    setImportFile(file);
    setImportKey((key) => key + 1);
    setImportOpen(true);
  }, []);
  const dragging = useDropLayer(startImport);

  // A read that failed with nothing held is no empty account; the failure
  // stays shown while the list is read again, until a read succeeds.
  const [readFailed, setReadFailed] = useState(false);
  if (status === "error" && !readFailed) setReadFailed(true);
  else if (status === "fresh" && readFailed) setReadFailed(false);
  const failed = readFailed && meetings.length === 0;
  const loading = !failed && (status === "idle" || status === "loading") && meetings.length === 0;
  const pendingShown = jobs.length + recordings.length > 0;

  return (
    <div className="exchanges-page">
      <div className="exchanges-under" inert={opened !== null}>
        <header className="exchanges-header">
          <div>
            <h1>{T.title}</h1>
            {loading || failed ? null : <p className="exchanges-figures">{figures}</p>}
          </div>
          <div className="exchanges-tools">
            <input
              type="search"
              className="exchanges-search"
              aria-label={T.search}
              placeholder={T.searchPlaceholder}
              value={search}
              onChange={(event) => {
                setSearch(event.target.value);
                setRendered(FIRST_PAGE);
              }}
            />
            <button type="button" className={refreshing ? "refresh spinning" : "refresh"} onClick={() => void refresh()} disabled={refreshing}>
              {T.refresh}
            </button>
            <button type="button" className="primary" onClick={() => startImport(null)}>
              {T.importButton}
            </button>
          </div>
        </header>
        <div className={refreshing ? "exchanges-list dimmed" : "exchanges-list"} ref={list} onScroll={onScroll}>
          <div ref={aboveRows}>
            <OfflinePendingCards jobs={jobs} recordings={recordings} meetings={meetings} />
          </div>
          {loading ? (
            <MeetingListSkeleton count={4} />
          ) : failed ? (
            <div className="exchanges-empty" role="alert">
              <p>{T.loadListFailed}</p>
              <button type="button" className="primary" onClick={() => void refresh()} disabled={refreshing}>
                {T.retry}
              </button>
            </div>
          ) : shown.length === 0 && !deferredSearch.trim() ? (
            pendingShown ? (
              <p className="exchanges-empty">{T.emptyOffline}</p>
            ) : (
              <div className="exchanges-empty">
                <h2>{T.noExchange}</h2>
                <p>{T.emptyHint}</p>
                <button type="button" className="primary" onClick={() => startImport(null)}>
                  {T.emptyImport}
                </button>
              </div>
            )
          ) : (
            <MeetingRows groups={groups} now={now} actions={actions} scroller={list} above={aboveRows} />
          )}
          {growing ? <MeetingListSkeleton count={2} /> : null}
          {more && !loading ? (
            <button type="button" className="load-more" onClick={loadMore}>
              {T.loadMore}
            </button>
          ) : null}
        </div>
      </div>
      {dragging ? (
        <div className="drop-layer" aria-hidden="true">
          <strong>{T.dropNow}</strong>
          <span>{T.formats}</span>
        </div>
      ) : null}
      <ImportDialog
        key={importKey}
        open={importOpen}
        initialFile={importFile}
        onClose={() => setImportOpen(false)}
        onUploaded={() => {
          setImportOpen(false);
          setTimeout(() => setUploadedShown(true), 100);
        }}
        onFailed={(reason) => notify.showErrorPopup(T.importFailed, reason)}
      />
      {toDelete ? (
        <DeleteDialog
          meeting={toDelete}
          onDone={(deleted) => {
            setToDelete(null);
            if (deleted) setDeletedShown(true);
          }}
        />
      ) : null}
      {sharing ? <MeetingShareFlow key={sharing.id} meeting={sharing} open onOpenChange={(open) => !open && setSharing(null)} /> : null}
      {opened ? (
        // Keyed by the meeting: the detail keeps its own copy while open.
        <MeetingDetailHost
          key={opened.meeting.id}
          meeting={opened.meeting}
          requestedTab={opened.tab}
          onClosed={close}
          blockBackdropClose={tourStep === "click-synthesis"}
          onReplaced={(real) => void navigate(`/meetings/${encodeURIComponent(real.id)}`, { replace: true, state: location.state as unknown })}
        />
      ) : null}
      <DemoGuidedTour userId={currentUser?.id} meetings={meetings} onList={location.pathname === "/meetings"} openMeeting={opened?.meeting ?? null} onStep={setTourStep} />
      <ConfirmationDialog open={uploadedShown} display="icon" sound="save" closeDelay={2_500} onClose={() => setUploadedShown(false)} />
      <SummaryConfirmation />
      <ConfirmationDialog open={deletedShown} display="icon" variant="danger" sound="delete" closeDelay={1_500} onClose={() => setDeletedShown(false)} />
    </div>
  );
}
