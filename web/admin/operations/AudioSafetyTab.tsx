// The safety net for uploads nobody finished: silent orphan sessions (their
// chunks are on disk, no finalisation ever came) and audio files no meeting
// refers to. Every action asks first.

import { useCallback, useState, type ReactNode } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { AlertText } from "../../ui/AlertText";
import { LabelledSelect } from "../common/LabelledSelect";
import { usePanelRead } from "../common/usePanelRead";
import { refusalText } from "../users/users";
import { AskDialog } from "../../ui/AskDialog";
import { AudioTraceDialog } from "./AudioTraceDialog";
import { FILE_AGE_CHOICES, fileAge, restoredTitle, sessionAge, type OrphanedFile, type OrphanSession } from "./operations";
import { audioSafetyTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { UserLink } from "../common/UserLink";
import { SmallButton } from "../common/SmallButton";

const mb = (value: number | undefined) => (value ?? 0).toFixed(1);
const short = (id: string) => `${id.slice(0, 8)}…`;
// What an empty list says: a bold line and its hint.
const emptyLine = (line: string, hint: string) => (
  <>
    <strong>{line}</strong> {hint}
  </>
);

type Asking = { kind: "force"; session: OrphanSession } | { kind: "restore" | "delete"; file: OrphanedFile } | null;

// The questions asked before a file is restored or removed, and how each names the file.
const FILE_QUESTIONS = {
  restore: { title: texts.restoreTitle, yes: texts.restoreYes, busy: texts.restoring, body: texts.restoreBody, name: (file: OrphanedFile) => file.filename ?? file.path },
  delete: { title: texts.deleteTitle, yes: texts.deleteYes, busy: texts.deleting, body: texts.deleteBody, name: (file: OrphanedFile) => file.path },
};

// A panel's title line: its title, its count and its controls.
function PanelHead({ title, badge, children }: { title: string; badge: string; children?: ReactNode }) {
  return (
    <div className="admin-toolbar">
      <h3>{title}</h3>
      <span className="admin-badge">{badge}</span>
      {children}
    </div>
  );
}

export default function AudioSafetyTab({ service }: { service: AdminService }) {
  const [minAge, setMinAge] = useState(24);
  const [asking, setAsking] = useState<Asking>(null);
  const [running, setRunning] = useState(false);
  const [tracing, setTracing] = useState<string | null>(null);
  const notify = useNotification();
  const openUser = useAdminNav();

  const loadSessions = useCallback(() => service.orphanSessions(), [service]);
  const loadFiles = useCallback(() => service.orphanedAudio(minAge), [service, minAge]);
  const { reply: sessions, failure: sessionsFailure, read: readSessions } = usePanelRead(loadSessions, { log: "[AdminAudioSafety] sessions failed:", text: texts.loadFailed, order: "message-first" });
  const { reply: files, failure: filesFailure, read: readFiles } = usePanelRead(loadFiles, { log: "[AdminAudioSafety] files failed:", text: texts.loadFailed, order: "message-first" });

  const force = async (session: OrphanSession) => {
    try {
      const reply = await service.forceFinalize(session.session_id, session.user_id ?? "");
      if (reply.status === "success" || reply.status === "already_exists") {
        notify.showSuccessPopup(reply.status === "success" ? texts.forceStarted : texts.forceExisting, reply.meeting_id ? texts.forceCreated(reply.meeting_id) : texts.forceDone);
      } else {
        notify.showErrorPopup(texts.forceFailed, `${reply.status ?? ""}: ${reply.error_detail ?? ""}`);
      }
      await readSessions();
    } catch (error) {
      pageLogger.warn("[AdminAudioSafety] force-finalize failed:", error);
      notify.showErrorPopup(texts.forceRefused, refusalText(error, texts.unknownError, "message-first"));
    }
  };

  const restore = async (file: OrphanedFile) => {
    if (file.user_id === null || file.user_id === undefined) {
      notify.showErrorPopup(texts.noOwner, texts.noOwnerBody);
      return;
    }
    try {
      await service.restoreAudio(file.path, file.user_id, restoredTitle(file.filename ?? file.path.split("/").pop() ?? file.path));
      notify.showSuccessPopup(texts.restored, texts.restoredBody(file.user_name || file.user_email || texts.theUser));
      await readFiles();
    } catch (error) {
      pageLogger.warn("[AdminAudioSafety] restore failed:", error);
      notify.showErrorPopup(texts.restoreFailed, refusalText(error, texts.restoreFallback));
    }
  };

  const remove = async (file: OrphanedFile) => {
    try {
      await service.deleteAudio(file.path);
      notify.showSuccessPopup(texts.deleted, texts.deletedBody(file.filename ?? file.path, mb(file.size_mb)));
      await readFiles();
    } catch (error) {
      pageLogger.warn("[AdminAudioSafety] delete failed:", error);
      notify.showErrorPopup(texts.deleteFailed, refusalText(error, texts.deleteFallback, "message-first"));
    }
  };

  const fileQuestion = asking && asking.kind !== "force" ? FILE_QUESTIONS[asking.kind] : null;

  const answer = async () => {
    if (!asking) return;
    setRunning(true);
    if (asking.kind === "force") await force(asking.session);
    else if (asking.kind === "restore") await restore(asking.file);
    else await remove(asking.file);
    setRunning(false);
    setAsking(null);
  };

  const orphans = sessions?.orphans ?? [];
  const orphaned = files?.orphaned ?? [];
  const fileFacts = (file: OrphanedFile) => (
    <>
      <p>
        <strong>{texts.user}</strong> {file.user_name || file.user_email || texts.unknownUser}
      </p>
      <p>
        <strong>{texts.size}</strong> {mb(file.size_mb)} MB
      </p>
      <p>
        <strong>{texts.age}</strong> {fileAge(file.age_hours)}
      </p>
    </>
  );
  return (
    <section className="admin-audio-safety admin-tight">
      <div className="admin-toolbar">
        <h2 className="admin-subheading">{texts.heading}</h2>
        <button type="button" className="admin-button" onClick={() => void Promise.all([readSessions(), readFiles()])}>
          {texts.refresh}
        </button>
      </div>
      <div className="admin-card">
        <PanelHead title={texts.sessions} badge={texts.sessionsBadge(orphans.length, mb(sessions?.total_size_mb))} />
        <p className="admin-muted">{texts.sessionsHint}</p>
        {sessionsFailure ? (
          <AlertText className="admin-error" text={sessionsFailure} />
        ) : (
          <DataTable columns={texts.sessionColumns} rows={orphans} empty={emptyLine(texts.noSessions, texts.noSessionsHint)} emptyMuted={false}>
            {(session) => (
              <tr key={session.session_id}>
                <td>{sessionAge(session.age_minutes ?? 0)}</td>
                <td>{session.user_id === undefined ? "—" : String(session.user_id)}</td>
                <td title={session.session_id}>{short(session.session_id)}</td>
                <td>{session.reason_label ?? "—"}</td>
                <td>{session.chunk_count ?? 0}</td>
                <td>{mb(session.total_size_mb)} MB</td>
                <td>{session.lock_present ? "lock" : "free"}</td>
                <td>
                  <button
                    type="button"
                    className="admin-button admin-button--small"
                    disabled={session.lock_present === true}
                    title={session.lock_present ? texts.forceLocked : texts.forceHint}
                    onClick={() => setAsking({ kind: "force", session })}
                  >
                    {texts.force}
                  </button>
                  {session.recording_session_id ? (
                    <button type="button" className="admin-button admin-button--small" title={texts.trace} aria-label={texts.trace} onClick={() => setTracing(session.recording_session_id ?? null)}>
                      🔍
                    </button>
                  ) : null}
                </td>
              </tr>
            )}
          </DataTable>
        )}
      </div>
      <div className="admin-card">
        <PanelHead title={texts.files} badge={texts.filesBadge(orphaned.length, mb(files?.total_size_mb))}>
          <LabelledSelect label={texts.minAge} value={minAge} choices={FILE_AGE_CHOICES} small onChange={(value) => setMinAge(Number(value))} />
        </PanelHead>
        {filesFailure ? (
          <AlertText className="admin-error" text={filesFailure} />
        ) : (
          <DataTable columns={texts.fileColumns} rows={orphaned} empty={emptyLine(texts.noFiles, texts.noFilesHint)} emptyMuted={false}>
            {(file) => {
              const userId = file.user_id;
              const modified = file.last_modified ? Date.parse(file.last_modified) : Number.NaN;
              return (
                <tr key={file.path}>
                  <td title={file.path}>{file.filename ?? file.path}</td>
                  <td>
                    <UserLink userId={userId} onOpen={openUser} fallback={texts.unknownUser}>
                      {file.user_name || file.user_email || String(userId)}
                    </UserLink>
                  </td>
                  <td>{mb(file.size_mb)} MB</td>
                  <td>{fileAge(file.age_hours)}</td>
                  <td>{Number.isNaN(modified) ? "—" : formatDateTime(modified)}</td>
                  <td>
                    {userId !== null && userId !== undefined ? (
                      <button type="button" className="admin-button admin-button--small" title={texts.restoreHint} onClick={() => setAsking({ kind: "restore", file })}>
                        {texts.restore}
                      </button>
                    ) : null}
                    <SmallButton onClick={() => setAsking({ kind: "delete", file })} danger>
                      {texts.remove}
                    </SmallButton>
                  </td>
                </tr>
              );
            }}
          </DataTable>
        )}
      </div>
      <AskDialog open={asking?.kind === "force"} title={texts.forceTitle} yesLabel={texts.force} noLabel={texts.cancel} busy={running} onYes={() => void answer()} onNo={() => setAsking(null)}>
        {asking?.kind === "force" ? <p title={asking.session.session_id}>{short(asking.session.session_id)}</p> : null}
      </AskDialog>
      <AskDialog
        open={fileQuestion !== null}
        title={fileQuestion?.title ?? ""}
        yesLabel={fileQuestion?.yes ?? ""}
        busyLabel={fileQuestion?.busy}
        noLabel={texts.cancel}
        busy={running}
        danger={asking?.kind === "delete"}
        onYes={() => void answer()}
        onNo={() => setAsking(null)}
      >
        {asking && asking.kind !== "force" && fileQuestion ? (
          <>
            <p>{fileQuestion.body}</p>
            <p>
              <code>{fileQuestion.name(asking.file)}</code>
            </p>
            {fileFacts(asking.file)}
          </>
        ) : null}
      </AskDialog>
      <AudioTraceDialog service={service} openedWith={tracing} onClose={() => setTracing(null)} />
    </section>
  );
}
