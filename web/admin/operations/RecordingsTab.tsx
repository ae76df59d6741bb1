// The recording sessions live on the backend, the chunked uploads still
// open on the server and the sessions whose heartbeat stopped, with the
// administrator's clean-up actions.

import { Fragment, useCallback, useEffect, useState } from "react";
import { Link } from "react-router";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { uiSounds } from "../../ui/soundDesign";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { AskDialog } from "../../ui/AskDialog";
import {
  ACTIVE_REFRESH_MS,
  backendDateText,
  countSessions,
  elapsedOf,
  elapsedText,
  IN_FLIGHT_REFRESH_MS,
  lastChunkText,
  openSinceText,
  purgeTitle,
  RECENT_HEARTBEAT_S,
  sessionTone,
  uploadEntries,
  uploadOutlook,
  uploadState,
  type ActiveRecording,
  type InFlightUpload,
  type StaleSession,
} from "./liveSessions";
import { queueTexts as texts } from "./texts";
import type { QueueData } from "./useQueueData";
import { refusalText } from "../users/users";
import { LabelledSelect } from "../common/LabelledSelect";
import { SmallButton } from "../common/SmallButton";

const DEVICE_ICONS: Record<string, string> = { web: "🌐", desktop: "🖥", mobile: "📱", ios: "📱", android: "📱" };
const userLink = (id: string | number | undefined) => `/admin/users/${encodeURIComponent(String(id))}`;
const nameOf = (session: ActiveRecording) => session.user_name || session.full_name || texts.unknownUser;
const secondsDate = new Intl.DateTimeFormat("fr-FR", { dateStyle: "short", timeStyle: "medium" });

// The "Enregistrements" view; the shell loads the active sessions.
// A list's read: its rows, or none when the read failed; its loading line
// goes either way.
function readList<Reply, Row>(read: Promise<Reply>, rowsOf: (reply: Reply) => Row[], log: string, setRows: (rows: Row[]) => void, setLoading: (loading: boolean) => void): Promise<void> {
  return read.then(
    (reply) => {
      setRows(rowsOf(reply));
      setLoading(false);
    },
    (error: unknown) => {
      pageLogger.warn(log, error);
      setRows([]);
      setLoading(false);
    },
  );
}

// A list's reload: its loading line shown while it is read again.
const reloading = (setLoading: (loading: boolean) => void, load: () => Promise<void>) => () => {
  setLoading(true);
  void load();
};

export default function RecordingsTab({ queue, service }: { queue: QueueData; service: AdminService }) {
  const notify = useNotification();
  const [live, setLive] = useState(true);
  const [now, setNow] = useState(() => Date.now());
  const [open, setOpen] = useState<string | null>(null);
  const [stopping, setStopping] = useState<ActiveRecording | null>(null);
  const [stopBusy, setStopBusy] = useState(false);
  const [stopFailed, setStopFailed] = useState(false);
  const [purging, setPurging] = useState(false);
  const [inFlight, setInFlight] = useState<InFlightUpload[]>([]);
  const [inFlightLoading, setInFlightLoading] = useState(false);
  const [stale, setStale] = useState<StaleSession[]>([]);
  const [staleLoading, setStaleLoading] = useState(false);
  const [idleMinutes, setIdleMinutes] = useState(15);
  const { refreshRecordings } = queue;

  // The loading flags are raised by the buttons; the reads lower them.
  const loadInFlight = useCallback(() => readList(service.inFlightUploads(), (reply) => reply.sessions ?? [], "[AdminRecordings] in-flight failed:", setInFlight, setInFlightLoading), [service]);
  const loadStale = useCallback(
    () => readList(service.staleSessions(idleMinutes), (reply) => reply.stale_sessions ?? [], "[AdminRecordings] stale failed:", setStale, setStaleLoading),
    [service, idleMinutes],
  );

  // First reads; the stale list again at each change of its choice.
  useEffect(() => {
    void refreshRecordings();
    void loadInFlight();
  }, [refreshRecordings, loadInFlight]);
  useEffect(() => {
    void loadStale();
  }, [loadStale]);

  // While live: the active sessions every 5 s, the uploads every 8 s.
  useEffect(() => {
    if (!live) return undefined;
    const active = setInterval(() => void refreshRecordings(), ACTIVE_REFRESH_MS);
    const uploads = setInterval(() => void loadInFlight(), IN_FLIGHT_REFRESH_MS);
    return () => {
      clearInterval(active);
      clearInterval(uploads);
    };
  }, [live, refreshRecordings, loadInFlight]);

  // A return to the page reads the active sessions once.
  useEffect(() => {
    const onVisible = () => {
      if (document.visibilityState === "visible") void refreshRecordings();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => document.removeEventListener("visibilitychange", onVisible);
  }, [refreshRecordings]);

  // The elapsed times move every second.
  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(tick);
  }, []);

  const sessions = queue.recordings;
  const counters = countSessions(sessions, now);

  const purgeZombies = async () => {
    setPurging(true);
    uiSounds.click();
    try {
      await service.purgeStale();
    } catch (error) {
      pageLogger.warn("[AdminRecordings] purge-stale failed:", error);
    }
    await Promise.all([refreshRecordings(), loadStale()]);
    setPurging(false);
  };

  const confirmStop = async () => {
    if (!stopping) return;
    setStopBusy(true);
    const stopped = await queue.forceStop(stopping.user_id ?? "");
    setStopBusy(false);
    if (stopped) {
      setStopping(null);
      setStopFailed(false);
      await refreshRecordings();
    } else setStopFailed(true);
  };

  const deleteSession = async (session: StaleSession) => {
    try {
      await service.deleteSession(session.session_id ?? "");
      notify.showSuccessPopup(texts.deleted, texts.deletedText);
      await Promise.all([refreshRecordings(), loadStale()]);
    } catch (error) {
      pageLogger.error("[AdminRecordings] delete session failed:", error);
      notify.showErrorPopup(texts.deleteFailed, refusalText(error, texts.deleteFallback));
    }
  };

  const purgeUpload = async (upload: InFlightUpload) => {
    try {
      await service.purgeUpload(upload.user_id ?? "", upload.upload_session_id ?? "");
      notify.showSuccessPopup(texts.purged, texts.purgedText);
      await loadInFlight();
    } catch (error) {
      pageLogger.error("[AdminRecordings] purge upload failed:", error);
      notify.showErrorPopup(texts.purgeFailed, refusalText(error, texts.purgeFallback));
    }
  };

  const counterValues = [counters.total, counters.web, counters.desktop, counters.mobile, counters.chunked, counters.interrupted, counters.zombies, counters.long];

  return (
    <section className="admin-recordings">
      <div className="admin-toolbar">
        <div>
          <h2 className="admin-subheading">{texts.liveTitle}</h2>
          <p className="admin-muted">{texts.liveSubtitle(live)}</p>
        </div>
        <button type="button" className="admin-button" onClick={() => void refreshRecordings()} disabled={queue.recordingsLoading}>
          {texts.refresh}
        </button>
        {counters.zombies > 0 ? (
          <button type="button" className="admin-button admin-button--danger" disabled={purging} onClick={() => void purgeZombies()}>
            {texts.purgeZombies(counters.zombies)}
          </button>
        ) : null}
        <button type="button" className="admin-button" aria-pressed={live} onClick={() => setLive((was) => !was)}>
          {texts.live(live)}
        </button>
      </div>
      <div className="admin-figures">
        {texts.counters.map((label, index) => (
          <div key={label} className={index === 7 && counters.long > 0 ? "admin-card admin-figure admin-figure--danger" : "admin-card admin-figure"} data-counter={label}>
            <p className="admin-figure__label">{label}</p>
            <p className="admin-figure__value">{counterValues[index]}</p>
          </div>
        ))}
      </div>
      {queue.recordingsError ? (
        <div className="admin-card admin-figure--warning" role="alert">
          <h2>{texts.unavailable}</h2>
          <p>{queue.recordingsError}</p>
        </div>
      ) : null}
      <div className="admin-card">
        <h2>
          {texts.activeTitle} ({sessions.length})
        </h2>
        {sessions.length > 0 ? <p className="admin-muted">{texts.rowHint}</p> : null}
        {sessions.length === 0 ? (
          <div>
            <p className="admin-strong">{texts.noSessionTitle}</p>
            <p className="admin-muted">{texts.noSessionText}</p>
          </div>
        ) : (
          <table className="admin-table">
            <tbody>
              {sessions.map((session, index) => {
                const key = `${session.session_id ?? ""}-${String(session.user_id ?? index)}`;
                const elapsed = elapsedOf(session, now);
                const tone = sessionTone(elapsed);
                const state = uploadState(session);
                return (
                  <Fragment key={key}>
                    <tr
                      className={tone === "veryLong" ? "admin-row--link admin-row--red" : tone === "long" ? "admin-row--link admin-row--amber" : "admin-row--link"}
                      data-tone={tone}
                      onClick={() => setOpen((was) => (was === key ? null : key))}
                    >
                      <td>
                        {session.user_id !== undefined ? (
                          <Link to={userLink(session.user_id)} onClick={(event) => event.stopPropagation()}>
                            {nameOf(session)}
                          </Link>
                        ) : (
                          nameOf(session)
                        )}
                        <div className="admin-muted">{session.user_email || session.email}</div>
                      </td>
                      <td>
                        <span aria-hidden="true">{DEVICE_ICONS[session.device_type ?? ""] ?? "?"}</span> {session.device_type}
                      </td>
                      <td>{session.meeting_title || texts.untitled}</td>
                      <td>
                        {tone === "veryLong" ? (
                          <span className="admin-badge admin-badge--red admin-badge--pulse">⚠ {elapsedText(elapsed)}</span>
                        ) : tone === "long" ? (
                          <span className="admin-badge admin-badge--amber">⏱ {elapsedText(elapsed)}</span>
                        ) : (
                          <span>
                            <span className="admin-dot admin-fill--green" aria-hidden="true" /> {elapsedText(elapsed)}
                          </span>
                        )}
                      </td>
                      <td>
                        <span className="admin-badge">{state.label}</span>
                        {state.detail ? <div className="admin-muted">{state.detail}</div> : null}
                      </td>
                      <td onClick={(event) => event.stopPropagation()}>
                        <button
                          type="button"
                          className="admin-button admin-button--small admin-button--danger"
                          onClick={() => {
                            setStopFailed(false);
                            setStopping(session);
                          }}
                        >
                          {texts.stop}
                        </button>
                      </td>
                    </tr>
                    {open === key ? (
                      <tr>
                        <td colSpan={6}>
                          <dl className="admin-dl">
                            <dt>{texts.started}</dt>
                            <dd>{backendDateText(session.start_time, (time) => secondsDate.format(time))}</dd>
                            <dt>{texts.sessionId}</dt>
                            <dd>{session.session_id ?? "N/A"}</dd>
                            <dt>{texts.ip}</dt>
                            <dd>{session.ip_address ?? "N/A"}</dd>
                            <dt>{texts.model}</dt>
                            <dd>{session.device_model ?? "N/A"}</dd>
                            {session.app_version ? (
                              <>
                                <dt>{texts.appVersion}</dt>
                                <dd>{session.app_version}</dd>
                              </>
                            ) : null}
                            {session.user_agent ? (
                              <>
                                <dt>{texts.userAgent}</dt>
                                <dd>{session.user_agent}</dd>
                              </>
                            ) : null}
                          </dl>
                          {session.upload_method === "chunked"
                            ? uploadEntries(session).map((entry, entryIndex) => (
                                <div key={entryIndex} className="admin-card">
                                  <p className="admin-strong">{texts.chunkedBox}</p>
                                  <p>
                                    {texts.chunksReceived} : {entry.chunks_received ?? 0} · {texts.totalSize} : {`${entry.total_size_mb ?? 0} MB`} · {texts.sessionId} :{" "}
                                    {`${(entry.session_id ?? "").slice(0, 12)}...`}
                                  </p>
                                </div>
                              ))
                            : null}
                        </td>
                      </tr>
                    ) : null}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
      <InFlightTable uploads={inFlight} loading={inFlightLoading} onReload={reloading(setInFlightLoading, loadInFlight)} onPurge={(upload) => void purgeUpload(upload)} />
      <StaleTable
        sessions={stale}
        loading={staleLoading}
        minutes={idleMinutes}
        onMinutes={setIdleMinutes}
        onReload={reloading(setStaleLoading, loadStale)}
        onDelete={(session) => void deleteSession(session)}
      />
      <AskDialog
        open={stopping !== null}
        title={texts.stopQuestion(stopping ? nameOf(stopping) : "")}
        yesLabel={texts.confirm}
        noLabel={texts.no}
        busy={stopBusy}
        onYes={() => void confirmStop()}
        onNo={() => {
          setStopping(null);
          setStopFailed(false);
        }}
      >
        {stopFailed ? (
          <p className="admin-error" role="alert">
            {texts.stopFailed}
          </p>
        ) : null}
      </AskDialog>
    </section>
  );
}

function InFlightTable({ uploads, loading, onReload, onPurge }: { uploads: InFlightUpload[]; loading: boolean; onReload: () => void; onPurge: (upload: InFlightUpload) => void }) {
  const status = (upload: InFlightUpload) => {
    if (upload.status === "finalizing") {
      return (
        <span className="admin-badge admin-badge--blue">
          <span className="admin-spinner admin-spinner--small" aria-hidden="true" /> {texts.finalizing}
          {upload.finalizing_lock_age_seconds !== null && upload.finalizing_lock_age_seconds !== undefined ? ` · ${upload.finalizing_lock_age_seconds}s` : ""}
        </span>
      );
    }
    if (upload.status === "orphan") return <span className="admin-badge admin-badge--grey">{texts.orphan}</span>;
    if (upload.status === "zombie") return <span className="admin-badge admin-badge--amber">{texts.zombie}</span>;
    return <span className="admin-badge admin-badge--green">{texts.activeStatus}</span>;
  };
  return (
    <div className="admin-card">
      <div className="admin-toolbar">
        <h2>
          {texts.inFlightTitle} ({uploads.length})
        </h2>
        <SmallButton onClick={onReload} disabled={loading}>
          {texts.reload}
        </SmallButton>
        <span className="admin-muted" title={texts.inFlightTip}>
          ⓘ <span className="admin-sr-only">{texts.inFlightTip}</span>
        </span>
      </div>
      <DataTable columns={texts.inFlightColumns} scoped rows={uploads} empty={texts.noInFlight} emptyMuted={false} wrap={false}>
        {(upload, index) => {
          const outlook = uploadOutlook(upload);
          return (
            <tr key={upload.upload_session_id ?? String(index)}>
              <td>{upload.user_id !== undefined ? <Link to={userLink(upload.user_id)}>{upload.user_name || upload.user_email || "—"}</Link> : upload.user_name || upload.user_email || "—"}</td>
              <td>{status(upload)}</td>
              <td>{upload.recording_client ? upload.recording_client.toUpperCase() : "—"}</td>
              <td>{upload.chunks_received ?? 0}</td>
              <td>{(upload.total_size_mb ?? 0) > 0 ? `${upload.total_size_mb ?? 0} MB` : "—"}</td>
              <td>{openSinceText(upload.age_seconds)}</td>
              <td>{lastChunkText(upload.seconds_since_last_chunk)}</td>
              <td className={outlook.warn ? "admin-amber" : undefined} data-warn={outlook.warn}>
                {outlook.text}
              </td>
              <td>{`${(upload.upload_session_id ?? "").slice(0, 8)}…`}</td>
              <td>
                <button type="button" className="admin-button admin-button--small admin-button--danger" title={purgeTitle(upload.status)} onClick={() => onPurge(upload)}>
                  {texts.purge}
                </button>
              </td>
            </tr>
          );
        }}
      </DataTable>
    </div>
  );
}

function StaleTable({
  sessions,
  loading,
  minutes,
  onMinutes,
  onReload,
  onDelete,
}: {
  sessions: StaleSession[];
  loading: boolean;
  minutes: number;
  onMinutes: (minutes: number) => void;
  onReload: () => void;
  onDelete: (session: StaleSession) => void;
}) {
  return (
    <div className="admin-card">
      <div className="admin-toolbar">
        <h2>
          {texts.staleTitle} ({sessions.length})
        </h2>
        <span className="admin-muted" title={texts.staleTip}>
          ⓘ <span className="admin-sr-only">{texts.staleTip}</span>
        </span>
        <LabelledSelect label={texts.idleSince} value={minutes} choices={texts.idleChoices} onChange={(value) => onMinutes(Number(value))} />
        <SmallButton onClick={onReload} disabled={loading}>
          {texts.reload}
        </SmallButton>
      </div>
      <DataTable columns={texts.staleColumns} scoped rows={sessions} empty={texts.noStale} emptyMuted={false} wrap={false}>
        {(session, index) => {
          const age = session.age_heartbeat_seconds ?? 0;
          const recent = age < RECENT_HEARTBEAT_S;
          return (
            <tr key={session.session_id ?? String(index)}>
              <td>{session.user_id !== undefined ? <Link to={userLink(session.user_id)}>{session.user_name || session.user_email || "—"}</Link> : session.user_name || session.user_email || "—"}</td>
              <td>{session.device_type ?? "—"}</td>
              <td>{backendDateText(session.start_time)}</td>
              <td className={recent ? "admin-amber" : undefined}>{`${Math.floor(age / 60)} min`}</td>
              <td>{session.chunks_seen ?? 0}</td>
              <td>{`${(session.session_id ?? "").slice(0, 8)}…`}</td>
              <td>
                <button type="button" className="admin-button admin-button--small admin-button--danger" title={recent ? texts.recentHeartbeat : undefined} onClick={() => onDelete(session)}>
                  {texts.deleteSession}
                </button>
              </td>
            </tr>
          );
        }}
      </DataTable>
    </div>
  );
}
