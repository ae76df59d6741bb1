// The activity tab: the recent transcriptions with their retries, the
// retry of every failed or stuck one, and the removal of stale audio.

import { useCallback, useEffect, useRef, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { uiSounds } from "../../ui/soundDesign";
import {
  CLEANUP_MESSAGE_MS,
  CLEANUP_REFRESHES_MS,
  deviceLabel,
  isFailed,
  isRetryable,
  isUnfinished,
  RETRY_MESSAGE_MS,
  RETRY_PROVIDERS,
  RETRY_REFRESHES_MS,
  retryAllMessage,
  retryMessage,
  retryRefusal,
  rowDuration,
  UNFINISHED_REFRESH_MS,
  type RecentTranscription,
} from "./activity";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { LabelledSelect } from "../common/LabelledSelect";
import { AskDialog } from "../../ui/AskDialog";
import { activityTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { UserLink } from "../common/UserLink";
import { SmallButton } from "../common/SmallButton";

const dateTime = new Intl.DateTimeFormat("fr-FR", { dateStyle: "short", timeStyle: "short" });
const createdText = (value: string | null | undefined): string => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "N/A" : dateTime.format(at);
};

type Banner = { tone: "green" | "red"; text: string } | null;

export default function ActivityTab({ service }: { service: AdminService }) {
  const [rows, setRows] = useState<RecentTranscription[]>([]);
  const [loading, setLoading] = useState(false);
  const [provider, setProvider] = useState("");
  const [banner, setBanner] = useState<Banner>(null);
  const [asking, setAsking] = useState<"retryAll" | "cleanup" | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const openUser = useAdminNav();

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const reply = await service.history();
      setRows(reply.transcriptions ?? []);
    } catch (error) {
      pageLogger.warn(texts.loadFailed, error);
    } finally {
      setNow(Date.now());
      setLoading(false);
    }
  }, [service]);

  useEffect(() => {
    void Promise.resolve().then(refresh);
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
    };
  }, [refresh]);

  // While some rows are still running, the list follows them.
  const unfinished = rows.some(isUnfinished);
  useEffect(() => {
    if (!unfinished || loading) return;
    const timer = setInterval(() => void refresh(), UNFINISHED_REFRESH_MS);
    return () => clearInterval(timer);
  }, [unfinished, loading, refresh]);

  const later = (ms: number, work: () => void) => {
    timers.current.push(setTimeout(work, ms));
  };
  const show = (next: Banner, forMs: number) => {
    setBanner(next);
    if (next?.tone === "green") later(forMs, () => setBanner(null));
  };
  const refreshAt = (moments: readonly number[]) => {
    for (const ms of moments) {
      if (ms === 0) void refresh();
      else later(ms, () => void refresh());
    }
  };

  // A retry sent: its reply in the banner and the list read again, or its refusal.
  const sendRetry = async <Reply,>(send: () => Promise<Reply>, said: (reply: Reply) => string, refused: string, what: string) => {
    try {
      const reply = await send();
      uiSounds.success();
      show({ tone: "green", text: said(reply) }, RETRY_MESSAGE_MS);
      refreshAt(RETRY_REFRESHES_MS);
    } catch (error) {
      pageLogger.warn(`[AdminActivity] ${what} failed:`, error);
      show({ tone: "red", text: retryRefusal(error, refused) }, 0);
    }
  };
  const retry = (row: RecentTranscription) => sendRetry(() => service.retryTranscription(row.id, provider), retryMessage, texts.retryFailed, "retry");
  const retryAll = () => {
    setAsking(null);
    return sendRetry(() => service.retryAll(), retryAllMessage, texts.retryAllFailed, "retry all");
  };

  const cleanup = async () => {
    setAsking(null);
    try {
      const reply = await service.cleanupAudio();
      show({ tone: "green", text: reply.message || texts.cleanupDone }, CLEANUP_MESSAGE_MS);
      refreshAt(CLEANUP_REFRESHES_MS);
    } catch (error) {
      pageLogger.warn("[AdminActivity] cleanup failed:", error);
      show({ tone: "red", text: retryRefusal(error, texts.cleanupFailed) }, 0);
    }
  };

  const retryable = rows.filter((row) => isRetryable(row, now));
  const failed = rows.filter(isFailed).length;
  const completed = rows.filter((row) => row.transcript_status === "completed").length;
  const status = (value: string | null | undefined) => (value ? (texts.statuses[value] ?? value) : texts.none);

  return (
    <section className="admin-activity admin-tight">
      <div className="admin-figures">
        <div className="admin-card admin-figure">
          <p className="admin-figure__label">{texts.recent}</p>
          <p className="admin-figure__value">{rows.length}</p>
          <p className="admin-muted">{texts.recentHint}</p>
        </div>
        <div className="admin-card admin-figure">
          <p className="admin-figure__label">{texts.completed}</p>
          <p className="admin-figure__value">{completed}</p>
          <p className="admin-muted">{texts.outOf(rows.length)}</p>
        </div>
        <div className={failed > 0 ? "admin-card admin-figure admin-figure--danger" : "admin-card admin-figure"}>
          <p className="admin-figure__label">{texts.failed}</p>
          <p className="admin-figure__value">{failed}</p>
          <p className="admin-muted">{failed > 0 ? texts.toRetry : texts.noError}</p>
        </div>
      </div>
      <div className="admin-toolbar">
        <LabelledSelect label={texts.provider} value={provider} choices={RETRY_PROVIDERS} small onChange={setProvider} />
        {retryable.length > 0 ? (
          <button type="button" className="admin-button" onClick={() => setAsking("retryAll")}>
            {texts.retryAll(retryable.length)}
          </button>
        ) : null}
        <button type="button" className="admin-button" title={texts.cleanupHint} onClick={() => setAsking("cleanup")}>
          {texts.cleanup}
        </button>
        {banner ? (
          <span className={`admin-badge admin-badge--${banner.tone}`} role="status">
            {banner.text}
          </span>
        ) : null}
      </div>
      <h2 className="admin-subheading">{texts.heading}</h2>
      <DataTable columns={texts.columns} rows={rows} empty={texts.empty} inside>
        {(row) => {
          const name = row.user_name || row.user_email || texts.unknownUser;
          return (
            <tr key={String(row.id)}>
              <td>{row.title || texts.untitled}</td>
              <td>
                <UserLink userId={row.user_id} onOpen={openUser}>
                  {name}
                </UserLink>
                {row.user_name && row.user_email ? <p className="admin-muted">{row.user_email}</p> : null}
              </td>
              <td>{status(row.transcript_status)}</td>
              <td>{row.summary_status ? status(row.summary_status) : texts.none}</td>
              <td>{row.audio_deleted_at ? texts.deleted : texts.present}</td>
              <td>{deviceLabel(row.recording_client)}</td>
              <td>{rowDuration(row)}</td>
              <td>{createdText(row.created_at)}</td>
              <td>{isRetryable(row, now) ? <SmallButton onClick={() => void retry(row)}>{texts.retry}</SmallButton> : null}</td>
            </tr>
          );
        }}
      </DataTable>
      <AskDialog open={asking === "retryAll"} title={texts.retryAllTitle} yesLabel={texts.yes} noLabel={texts.no} onYes={() => void retryAll()} onNo={() => setAsking(null)}>
        <p>{texts.retryAllBody(retryable.length)}</p>
      </AskDialog>
      <AskDialog open={asking === "cleanup"} title={texts.cleanupTitle} yesLabel={texts.yes} noLabel={texts.no} onYes={() => void cleanup()} onNo={() => setAsking(null)}>
        <p>{texts.cleanupAsk}</p>
      </AskDialog>
    </section>
  );
}
