// The statistics tab under the overview block: trends, period figures, the
// 30-day charts, the onboarding answers, the pipeline, the top users, the
// users' activity and the exports of the user base and of the activity.

import { useCallback, useEffect, useRef, useState } from "react";

import { isSaveCancelled, saveFile, type FileKind } from "../../shell/fileSave";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatNumber } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { AdminModal } from "../../ui/AskDialog";
import { DailyChart, Ring } from "./StatisticsCharts";
import {
  axisIndices,
  BUCKET_WIDTH,
  fileDay,
  periodDuration,
  ringSlices,
  SOURCE_LABELS,
  STATUS_LABELS,
  TREND_HEIGHT,
  TREND_METRICS,
  TREND_WINDOWS,
  trendBars,
  trendValue,
  USAGE_LABELS,
  usersActivity,
  type AdvancedStats,
  type OnboardingRecipient,
  type PeriodFigures,
  type Slice,
  type TimeSeries,
  type TrendMetric,
} from "./statistics";
import { DataTable } from "../common/DataTable";
import { shellTexts } from "../common/texts";
import { statisticsTexts as texts } from "./texts";
import type { AdminUser } from "../users/users";
import { LabelledSelect } from "../common/LabelledSelect";
import { readUnlessGone } from "../../shell/readUnlessGone";

type Documents = typeof import("../users/userDocuments");
const loadDocuments = (): Promise<Documents> => import("../users/userDocuments");

type Built = { content: string | Uint8Array | Blob; name: string; kind: FileKind };

// Saves what an export built; a cancelled save ends quietly, any other
// failure is logged and told in the error pop-up.
function useExport(): (build: () => Promise<Built>, failure: string) => Promise<void> {
  const notify = useNotification();
  return async (build, failure) => {
    try {
      const { content, name, kind } = await build();
      await saveFile(content, name, kind);
    } catch (error) {
      if (isSaveCancelled(error)) return;
      pageLogger.error("[AdminStatistics] export failed:", error);
      notify.showErrorPopup(shellTexts.error, failure);
    }
  };
}

const tipDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", timeZone: "UTC" });
const bucketDay = (date: string): string => {
  const at = Date.parse(`${date}T00:00:00Z`);
  return Number.isNaN(at) ? date : tipDate.format(at);
};

function TrendCard({ service, initial }: { service: AdminService; initial: TrendMetric }) {
  const [metric, setMetric] = useState<TrendMetric>(initial);
  const [days, setDays] = useState(30);
  // The series read last, with what it was read for: while it is for
  // another choice, the card waits.
  const [read, setRead] = useState<{ key: string; series: TimeSeries | null } | null>(null);
  const [hovered, setHovered] = useState<number | null>(null);
  const info = TREND_METRICS.find((entry) => entry.key === metric) ?? TREND_METRICS[0];
  const key = `${metric}:${days}`;

  useEffect(() => {
    return readUnlessGone(
      service.timeSeries(metric, days),
      "[AdminStatistics] series failed:",
      (reply) => setRead({ key: `${metric}:${days}`, series: reply }),
      () => setRead({ key: `${metric}:${days}`, series: null }),
    );
  }, [service, metric, days]);

  const loading = read?.key !== key;
  const series = loading ? null : read.series;
  const buckets = series?.buckets ?? [];
  const bars = trendBars(buckets.map((bucket) => bucket.value));
  const width = Math.max(1, buckets.length) * BUCKET_WIDTH;
  const shown = hovered === null ? null : buckets[hovered];
  return (
    <div className="admin-card admin-trend">
      <h3>{texts.trendTitle(info.label)}</h3>
      <div className="admin-toolbar">
        <LabelledSelect label={texts.metric} value={metric} choices={TREND_METRICS.map((entry) => [entry.key, entry.label] as const)} small onChange={(value) => setMetric(value as TrendMetric)} />
        <LabelledSelect label={texts.window} value={days} choices={TREND_WINDOWS} small onChange={(value) => setDays(Number(value))} />
      </div>
      {loading ? (
        <div className="admin-spinner" role="status" aria-label={texts.dialogLoading} />
      ) : buckets.length === 0 ? (
        <p className="admin-muted">{texts.noData}</p>
      ) : (
        <>
          <p className="admin-trend__total">{trendValue(series?.total ?? 0, info.suffix)}</p>
          <p className="admin-muted">{texts.totalOver(series?.window_days ?? days)}</p>
          <div className="admin-trend__chart">
            {shown ? (
              <div className="admin-trend__tip" role="status" style={{ left: `${(((hovered ?? 0) + 0.5) / buckets.length) * 100}%` }}>
                {bucketDay(shown.date)} · {trendValue(shown.value, info.suffix)}
              </div>
            ) : null}
            <svg viewBox={`0 0 ${width} ${TREND_HEIGHT}`} preserveAspectRatio="none" width="100%" height="100" aria-hidden="true" onMouseLeave={() => setHovered(null)}>
              {bars.map((bar, index) => (
                <g key={buckets[index]?.date ?? index} onMouseEnter={() => setHovered(index)}>
                  <rect x={index * BUCKET_WIDTH} y={0} width={BUCKET_WIDTH} height={TREND_HEIGHT} fill="transparent" />
                  <rect className="admin-trend__bar" x={bar.x} y={TREND_HEIGHT - bar.height} width={2} height={bar.height} fill={info.color} opacity={hovered === index ? 1 : 0.78} />
                </g>
              ))}
            </svg>
            <div className="admin-trend__axis">
              {axisIndices(buckets.length).map((index) => (
                <span key={index}>{bucketDay(buckets[index]?.date ?? "")}</span>
              ))}
            </div>
          </div>
        </>
      )}
    </div>
  );
}

function PeriodCard({ label, figures }: { label: string; figures: PeriodFigures | undefined }) {
  return (
    <div className="admin-card admin-figure">
      <p className="admin-figure__label">{label}</p>
      <p className="admin-figure__value">
        {formatNumber(figures?.count ?? 0)} <span className="admin-muted">{texts.meetingsWord}</span>
      </p>
      <p className="admin-muted">
        {texts.avgDuration} {periodDuration(figures?.avg_duration)}
      </p>
    </div>
  );
}

function StatusDialog({ service, slice, onClose }: { service: AdminService; slice: Slice | null; onClose: () => void }) {
  const [read, setRead] = useState<{ code: string; rows: OnboardingRecipient[]; failed: boolean } | null>(null);
  const code = slice?.code ?? null;

  useEffect(() => {
    if (code === null) return;
    return readUnlessGone(
      service.onboardingRecipients(code),
      "[AdminStatistics] recipients failed:",
      (reply) => setRead({ code, rows: reply.users ?? [], failed: false }),
      () => setRead({ code, rows: [], failed: true }),
    );
  }, [service, code]);

  const loading = code !== null && read?.code !== code;
  const rows = !loading && read ? read.rows : [];
  const failed = !loading && read?.failed === true;
  const exportWith = useExport();
  const close = () => {
    setRead(null);
    onClose();
  };
  const save = (kind: "csv" | "xlsx") =>
    exportWith(async () => {
      const documents = await loadDocuments();
      const content = kind === "csv" ? documents.recipientsCsv(rows) : await documents.recipientsWorkbook(rows);
      return { content, name: `onboarding-statut-${code ?? ""}.${kind}`, kind };
    }, texts.exportFailed);
  const dash = (value: string | null | undefined) => (value ? value : "—");

  return (
    <AdminModal open={slice !== null} title={texts.dialogTitle(slice?.label ?? "")} onClose={close} wide>
      <p>{loading ? texts.dialogLoading : texts.dialogCount(rows.length)}</p>
      {failed ? <p className="admin-error">{texts.dialogFailed}</p> : null}
      <DataTable columns={[texts.columns.name, texts.columns.email, texts.columns.company, texts.columns.signup]} rows={rows} empty={null}>
        {(row) => (
          <tr key={String(row.id)}>
            <td>{dash(row.full_name)}</td>
            <td>{dash(row.email)}</td>
            <td>{dash(row.company_name)}</td>
            <td>{row.created_at ? new Date(row.created_at).toLocaleDateString("fr-FR") : "—"}</td>
          </tr>
        )}
      </DataTable>
      <div className="admin-toolbar">
        <button type="button" className="admin-button" disabled={loading || rows.length === 0} onClick={() => void save("csv")}>
          {texts.csv}
        </button>
        <button type="button" className="admin-button" disabled={loading || rows.length === 0} onClick={() => void save("xlsx")}>
          {texts.excel}
        </button>
        <button type="button" className="admin-button" onClick={close}>
          {texts.close}
        </button>
      </div>
    </AdminModal>
  );
}

function ExportMenu({ service }: { service: AdminService }) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const exportWith = useExport();
  const choose = async (kind: "csv" | "xlsx" | "pdf") => {
    setOpen(false);
    setBusy(true);
    await exportWith(async () => {
      const [documents, reply] = await Promise.all([loadDocuments(), service.exportUsers()]);
      const users = reply.users ?? [];
      const name = `vantrel-utilisateurs-${fileDay()}.${kind}`;
      if (kind === "csv") return { content: documents.usersCsv(users), name, kind };
      if (kind === "xlsx") return { content: await documents.usersWorkbook(users), name, kind };
      return { content: documents.usersPdf(users), name, kind };
    }, texts.exportFailed);
    setBusy(false);
  };
  return (
    <div className="admin-menu">
      <button type="button" className="admin-button" aria-haspopup="menu" aria-expanded={open} disabled={busy} onClick={() => setOpen((was) => !was)}>
        {texts.exportUsers}
      </button>
      {open ? (
        <ul className="admin-menu__list" role="menu" aria-label={texts.exportUsers}>
          {texts.formats.map(([kind, label, hint]) => (
            <li key={kind} role="none">
              <button type="button" role="menuitem" className="admin-menu__item" onClick={() => void choose(kind)}>
                <strong>{label}</strong> <span className="admin-muted">{hint}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export default function StatisticsTab({ service, allUsers }: { service: AdminService; allUsers: AdminUser[] | null }) {
  const [stats, setStats] = useState<AdvancedStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [statusSlice, setStatusSlice] = useState<Slice | null>(null);
  const reads = useRef(0);

  const load = useCallback(() => {
    const read = ++reads.current;
    setLoading(true);
    setFailed(false);
    service
      .statistics()
      .then(
        (reply) => {
          if (read === reads.current) setStats(reply);
        },
        (error: unknown) => {
          pageLogger.warn("[AdminStatistics] statistics failed:", error);
          if (read === reads.current) setFailed(true);
        },
      )
      .finally(() => {
        if (read === reads.current) setLoading(false);
      });
  }, [service]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const exportWith = useExport();
  const exportActivity = () => exportWith(async () => ({ content: await service.activityExport(), name: `vantrel-activite-${fileDay()}.csv`, kind: "csv" }), texts.activityFailed);

  const toolbar = (
    <div className="admin-toolbar">
      <h2 className="admin-subheading">{texts.heading}</h2>
      <button type="button" className="admin-button" onClick={load} disabled={loading}>
        {texts.refresh}
      </button>
      <ExportMenu service={service} />
      <button type="button" className="admin-button" title={texts.exportActivityHint} onClick={() => void exportActivity()}>
        {texts.exportActivity}
      </button>
    </div>
  );

  if (loading && !stats) {
    return (
      <section className="admin-statistics">
        {toolbar}
        <div className="admin-spinner" role="status" aria-label={texts.dialogLoading} />
      </section>
    );
  }
  if (failed || !stats) {
    return (
      <section className="admin-statistics">
        {toolbar}
        <div className="admin-card">
          <p className="admin-error">{texts.loadFailed}</p>
          <button type="button" className="admin-button" onClick={load}>
            {texts.retry}
          </button>
        </div>
      </section>
    );
  }

  const onboarding = stats.onboarding ?? {};
  const pipeline = [
    [texts.transcriptions, stats.transcriptions],
    [texts.summaries, stats.summaries],
  ] as const;
  const activity = allUsers ? usersActivity(allUsers) : null;
  const rankClass = ["admin-rank--gold", "admin-rank--silver", "admin-rank--bronze"];

  return (
    <section className="admin-statistics">
      {toolbar}
      <div className="admin-grid-2">
        <TrendCard service={service} initial="meetings" />
        <TrendCard service={service} initial="signups" />
      </div>
      <div className="admin-figures">
        <PeriodCard label={texts.today} figures={stats.meetings?.today} />
        <PeriodCard label={texts.week} figures={stats.meetings?.week} />
        <PeriodCard label={texts.month} figures={stats.meetings?.month} />
      </div>
      <div className="admin-grid-2">
        <div className="admin-card">
          <h3>{texts.registrations30}</h3>
          <DailyChart kind="registrations" days={stats.registrations?.by_day ?? []} />
        </div>
        <div className="admin-card">
          <h3>{texts.meetings30}</h3>
          <DailyChart kind="meetings" days={stats.meetings?.by_day ?? []} />
        </div>
      </div>
      <div className="admin-card">
        <div className="admin-toolbar">
          <h3>{texts.onboarding}</h3>
          <span className="admin-badge">{texts.completed(onboarding.completion_rate ?? 0)}</span>
        </div>
        <div className="admin-grid-3">
          <Ring title={texts.usage} slices={ringSlices(onboarding.usage_distribution, USAGE_LABELS, true)} />
          <Ring title={texts.status} hint={texts.statusHint} slices={ringSlices(onboarding.status_distribution, STATUS_LABELS)} onChoose={setStatusSlice} />
          <Ring title={texts.source} slices={ringSlices(onboarding.source_distribution, SOURCE_LABELS)} />
        </div>
      </div>
      <div className="admin-card">
        <h3>{texts.pipeline}</h3>
        <div className="admin-figures">
          {pipeline.map(([label, figures]) => (
            <div key={label} className="admin-figure">
              <p className="admin-figure__label">{label}</p>
              <p className="admin-figure__value">
                {formatNumber(figures?.completed ?? 0)} <span className="admin-muted">{texts.done}</span>
              </p>
              {(figures?.pending ?? 0) > 0 ? <span className="admin-badge admin-badge--amber">{texts.running(figures?.pending ?? 0)}</span> : null}
            </div>
          ))}
        </div>
      </div>
      <div className="admin-card">
        <h3>{texts.topUsers}</h3>
        <ol className="admin-plain-list admin-top-users">
          {(stats.top_users ?? []).map((user, index) => (
            <li key={String(user.id)}>
              <span className={`admin-rank ${rankClass[index] ?? ""}`}>{index + 1}</span>
              <span>
                <strong>{user.full_name || (user.email ?? "").split("@")[0]}</strong> <span className="admin-muted">{user.email}</span>
              </span>
              <span>{texts.meetingsTip(user.meeting_count ?? 0)}</span>
              <span>{periodDuration(user.total_duration)}</span>
            </li>
          ))}
        </ol>
      </div>
      {activity ? (
        <div className="admin-card">
          <h3>{texts.usersActivity}</h3>
          <div className="admin-figures">
            {(
              [
                [texts.onlineNow, formatNumber(activity.online)],
                [texts.active7d, formatNumber(activity.active7d)],
                [texts.active30d, formatNumber(activity.active30d)],
                [texts.meetingsPerUser, activity.meetingsPerUser],
              ] as const
            ).map(([label, value]) => (
              <div key={label} className="admin-figure">
                <p className="admin-figure__label">{label}</p>
                <p className="admin-figure__value">{value}</p>
              </div>
            ))}
          </div>
        </div>
      ) : null}
      <StatusDialog service={service} slice={statusSlice} onClose={() => setStatusSlice(null)} />
    </section>
  );
}
