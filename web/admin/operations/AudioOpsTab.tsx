// The audio operations cockpit: its four reads run together and each answer
// is used as it comes; the figures, the failed finalisations with their
// recovery, the funnel per platform and the lost audio, each with the
// recording's cross-system trace.

import { useCallback, useEffect, useRef, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { Figure } from "../common/Figure";
import { AskDialog } from "../../ui/AskDialog";
import {
  AUDIO_WINDOWS,
  cockpitNotice,
  liveCount,
  outcomeLook,
  reasonLabel,
  recoveryDone,
  recoveryTitle,
  RECOVERY_HOURS,
  shownItems,
  volumeText,
  whyText,
  type AudioOverview,
  type RecoveryItem,
  type RecoveryQueue,
  type RecoverySummary,
} from "./audioOps";
import { AudioTraceDialog } from "./AudioTraceDialog";
import { funnelLines } from "./operations";
import { audioOpsTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { UserLink } from "../common/UserLink";
import { LabelledSelect } from "../common/LabelledSelect";
import { SmallButton } from "../common/SmallButton";

const READS = 4;
const dayTime = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit" });
const dayTimeOf = (value: string | null | undefined): string => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "—" : dayTime.format(at);
};
const SUMMARY_KEYS = ["recoverable", "lost", "failed_transcript", "processing", "no_audio", "success"] as const;

interface Cockpit {
  overview: AudioOverview | null;
  queue: RecoveryQueue | null;
  autoFinalized: number | null;
  live: number | null;
  failed: number;
  done: boolean;
}

const EMPTY: Cockpit = { overview: null, queue: null, autoFinalized: null, live: null, failed: 0, done: false };

// A count of the cockpit; a toned one is coloured only when it is above 0.
function Count({ label, value, tone }: { label: string; value: number | null; tone?: "warning" | "danger" }) {
  return <Figure label={label} value={value ?? "—"} tone={value !== null && value > 0 ? tone : undefined} />;
}

function SummaryLine({ summary }: { summary: RecoverySummary }) {
  return (
    <div className="admin-toolbar">
      {SUMMARY_KEYS.map((key) => (
        <span key={key} className={`admin-badge admin-badge--${outcomeLook(key).tone}`} title={key === "no_audio" ? texts.noAudioHint : undefined}>
          {texts.summary[key](summary[key] ?? 0)}
        </span>
      ))}
    </div>
  );
}

export default function AudioOpsTab({ service }: { service: AdminService }) {
  const [days, setDays] = useState(7);
  const [cockpit, setCockpit] = useState<Cockpit>(EMPTY);
  const [showAll, setShowAll] = useState(false);
  const [asking, setAsking] = useState<RecoveryItem | null>(null);
  const [recovering, setRecovering] = useState<string | null>(null);
  const [banner, setBanner] = useState<{ ok: boolean; text: string } | null>(null);
  const [tracing, setTracing] = useState<string | null>(null);
  const openUser = useAdminNav();
  // Only the latest round of reads counts: an earlier one still answering
  // would mix its failures into it.
  const round = useRef(0);

  const read = useCallback(async () => {
    const mine = ++round.current;
    setCockpit((was) => ({ ...was, failed: 0, done: false }));
    const use = <T,>(reading: Promise<T>, keep: (value: T) => Partial<Cockpit>, what: string) =>
      reading.then(
        (value) => {
          if (round.current === mine) setCockpit((was) => ({ ...was, ...keep(value) }));
        },
        (error: unknown) => {
          pageLogger.warn(`[AdminAudioOps] ${what} failed:`, error);
          if (round.current === mine) setCockpit((was) => ({ ...was, failed: was.failed + 1 }));
        },
      );
    await Promise.all([
      use(service.audioOverview(days), (overview) => ({ overview }), "overview"),
      use(service.recoveryQueue(RECOVERY_HOURS), (queue) => ({ queue }), "recovery queue"),
      use(service.autoFinalizedCount(), (reply) => ({ autoFinalized: reply.total ?? 0 }), "auto-finalized"),
      use(service.activeRecordings(), (reply) => ({ live: liveCount(reply.active_recordings ?? []) }), "active recordings"),
    ]);
    if (round.current === mine) setCockpit((was) => ({ ...was, done: true }));
  }, [service, days]);

  useEffect(() => {
    void Promise.resolve().then(read);
  }, [read]);

  const recover = async (item: RecoveryItem) => {
    const upload = item.upload_session_id;
    if (!upload) return;
    setRecovering(upload);
    try {
      const reply = await service.retryFinalize(upload, item.user_id ?? "", recoveryTitle(new Date()));
      setBanner({ ok: true, text: recoveryDone(reply) });
      setAsking(null);
      void read();
    } catch (error) {
      pageLogger.warn("[AdminAudioOps] recovery failed:", error);
      setBanner({ ok: false, text: texts.recoverFailed });
      setAsking(null);
    } finally {
      setRecovering(null);
    }
  };

  const notice = cockpit.done ? cockpitNotice(cockpit.failed, READS) : "none";
  const overview = cockpit.overview;
  const summary = cockpit.queue?.summary ?? {};
  const items = shownItems(cockpit.queue?.items ?? [], showAll);
  const funnel = overview?.funnel ?? [];
  const losses = overview?.losses ?? [];
  const userLabel = (item: RecoveryItem) => item.user_name || item.user_email || (item.user_id !== null && item.user_id !== undefined ? String(item.user_id) : "—");

  return (
    <section className="admin-audio-ops admin-tight">
      <div className="admin-toolbar">
        <h2 className="admin-subheading">{texts.heading}</h2>
        <LabelledSelect label={texts.window} value={days} choices={AUDIO_WINDOWS} small onChange={(value) => setDays(Number(value))} />
        <button type="button" className="admin-button" onClick={() => void read()}>
          {texts.refresh}
        </button>
      </div>
      <p className="admin-muted">{texts.subtitle}</p>
      {notice === "failed" ? (
        <p className="admin-error" role="alert">
          {texts.allFailed}
        </p>
      ) : null}
      {notice === "partial" ? (
        <p className="admin-error admin-error--warning" role="status">
          {texts.partial}
        </p>
      ) : null}
      {banner ? (
        <p className={banner.ok ? "admin-success" : "admin-error"} role="status">
          {banner.text}
        </p>
      ) : null}
      <div className="admin-figures">
        <Count label={texts.live} value={cockpit.live} />
        <Count label={texts.recoverable} value={cockpit.queue ? (summary.recoverable ?? 0) : null} tone="warning" />
        <Count label={texts.autoFinalized} value={cockpit.autoFinalized} />
        <Count label={texts.lost} value={overview ? losses.length : null} tone="danger" />
      </div>
      {cockpit.queue ? (
        <div className="admin-card">
          <div className="admin-toolbar">
            <h3 className="admin-card__title">{texts.failures}</h3>
            <button type="button" className="admin-button admin-button--small" aria-pressed={showAll} onClick={() => setShowAll((was) => !was)}>
              {showAll ? texts.hideBenign : texts.showAll}
            </button>
          </div>
          <SummaryLine summary={summary} />
          <DataTable columns={texts.columns} rows={items} empty={texts.noFailures} emptyMuted={false}>
            {(item, index) => {
              const look = outcomeLook(item.outcome);
              const userId = item.user_id;
              const rsid = item.recording_session_id;
              return (
                <tr key={`${item.upload_session_id ?? item.recording_session_id ?? ""}-${index}`}>
                  <td>{dayTimeOf(item.last_error_at)}</td>
                  <td>
                    <UserLink userId={userId} onOpen={openUser}>
                      {userLabel(item)}
                    </UserLink>
                  </td>
                  <td>{item.recording_client ?? "—"}</td>
                  <td>
                    <span className={`admin-badge admin-badge--${look.tone}`}>{look.label}</span>
                  </td>
                  <td title={item.reason_detail || undefined}>{whyText(item)}</td>
                  <td>{volumeText(item)}</td>
                  <td className="admin-row-actions">
                    {rsid ? <SmallButton onClick={() => setTracing(rsid)}>{texts.trail}</SmallButton> : null}
                    {item.outcome === "recoverable" ? (
                      <button
                        type="button"
                        className="admin-button admin-button--small admin-button--primary"
                        disabled={!item.upload_session_id || recovering === item.upload_session_id}
                        onClick={() => setAsking(item)}
                      >
                        {texts.recover}
                      </button>
                    ) : null}
                  </td>
                </tr>
              );
            }}
          </DataTable>
        </div>
      ) : null}
      {overview ? (
        <>
          <div className="admin-card">
            <h3 className="admin-card__title">{texts.funnel(days)}</h3>
            <DataTable columns={texts.funnelColumns} rows={funnel.length === 0 ? [] : funnelLines(funnel)} empty={texts.funnelEmpty}>
              {(line) => (
                <tr key={line.platform} className={line.platform === "Total" ? "admin-strong" : undefined}>
                  <td>{line.platform}</td>
                  <td>{line.total}</td>
                  <td>{line.running}</td>
                  <td>{line.created}</td>
                  <td>{line.failed}</td>
                  <td className={line.lost > 0 ? "admin-tone--red" : undefined}>{line.lost}</td>
                </tr>
              )}
            </DataTable>
          </div>
          <div className="admin-card">
            <h3 className="admin-card__title">{texts.losses(losses.length)}</h3>
            <DataTable columns={texts.lossColumns} rows={losses} empty={texts.noLosses} emptyMuted={false}>
              {(loss, index) => {
                const rsid = loss.recording_session_id;
                return (
                  <tr key={`${rsid ?? ""}-${index}`} className={rsid ? "admin-row--link" : undefined} title={rsid ? texts.lossHint : undefined} onClick={rsid ? () => setTracing(rsid) : undefined}>
                    <td>
                      {rsid ? (
                        <button
                          type="button"
                          className="admin-link-button"
                          title={texts.lossHint}
                          onClick={(event) => {
                            event.stopPropagation();
                            setTracing(rsid);
                          }}
                        >
                          {dayTimeOf(loss.audio_lost_at)}
                        </button>
                      ) : (
                        dayTimeOf(loss.audio_lost_at)
                      )}
                    </td>
                    <td>{loss.recording_client ?? "unknown"}</td>
                    <td>{loss.chunk_count ?? 0}</td>
                    <td>{reasonLabel(loss.audio_lost_reason)}</td>
                  </tr>
                );
              }}
            </DataTable>
          </div>
        </>
      ) : null}
      <AskDialog
        open={asking !== null}
        title={texts.recoverTitle}
        yesLabel={texts.recoverYes}
        noLabel={texts.cancel}
        busy={recovering !== null}
        danger={false}
        onYes={() => (asking ? void recover(asking) : undefined)}
        onNo={() => setAsking(null)}
      >
        <p>{texts.recoverBody}</p>
        {asking ? (
          <>
            <p>
              <strong>{texts.user}</strong> {userLabel(asking)}
            </p>
            <p>
              <strong>{texts.chunks}</strong> {volumeText(asking)}
            </p>
            <p>
              <strong>{texts.cause}</strong> {whyText(asking)}
            </p>
          </>
        ) : null}
      </AskDialog>
      <AudioTraceDialog service={service} openedWith={tracing} onClose={() => setTracing(null)} />
    </section>
  );
}
