// The overview block at the top of the statistics tab: four figures, the
// alert lines, the seven-day series and the Notion synchronisation.

import { useEffect, useRef, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { formatNumber } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { AdminModal } from "../../ui/AskDialog";
import { lastSevenDays, MAX_SHOWN_RUN_ERRORS, overviewAlerts, overviewDuration, PENDING_WARNING_ABOVE, runPercent, type DayCount, type OverviewStats } from "./overview";
import { overviewTexts as texts } from "./texts";

export const CHART_COLORS = { primary: "#3b82f6", success: "#10b981", warning: "#f59e0b", error: "#ef4444" } as const;
const NOTION_POLL_MS = 2_000;

interface NotionRun {
  status?: "running" | "completed" | "failed";
  total_users?: number;
  processed?: number;
  created_count?: number;
  updated_count?: number;
  archived_count?: number;
  error_count?: number;
  duration_ms?: number;
  errors_log?: { email?: string; phase?: string; error?: string }[];
}

function Card({ label, value, hint, loading, tone }: { label: string; value: number | undefined; hint?: string | null; loading: boolean; tone?: "warning" }) {
  return (
    <div className={tone ? `admin-card admin-figure admin-figure--${tone}` : "admin-card admin-figure"}>
      <p className="admin-figure__label">{label}</p>
      {loading ? <div className="admin-pulse" aria-hidden="true" /> : <p className="admin-figure__value">{value === undefined ? "—" : formatNumber(value)}</p>}
      {!loading && hint ? <p className="admin-muted">{hint}</p> : null}
    </div>
  );
}

function Spark({ values, kind, color }: { values: number[]; kind: "line" | "bars"; color: string }) {
  const max = Math.max(1, ...values);
  const width = 140;
  const height = 40;
  const step = values.length > 1 ? width / (values.length - 1) : width;
  if (kind === "bars") {
    const bar = width / Math.max(1, values.length);
    return (
      <svg viewBox={`0 0 ${width} ${height}`} width={width} height={height} aria-hidden="true">
        {values.map((value, index) => (
          <rect key={index} x={index * bar + 2} y={height - (value / max) * height} width={bar - 4} height={(value / max) * height} fill={color} />
        ))}
      </svg>
    );
  }
  const points = values.map((value, index) => `${index * step},${height - (value / max) * (height - 2) - 1}`).join(" ");
  return (
    <svg viewBox={`0 0 ${width} ${height}`} width={width} height={height} aria-hidden="true">
      <polyline points={points} fill="none" stroke={color} strokeWidth="2" />
    </svg>
  );
}

export default function AdminOverviewHero({ service, onOpenQueue }: { service: AdminService; onOpenQueue: () => void }) {
  const [stats, setStats] = useState<OverviewStats | null>(null);
  const [days, setDays] = useState<{ registrations: DayCount[]; meetings: DayCount[] }>({ registrations: [], meetings: [] });
  const [loading, setLoading] = useState(true);
  const [run, setRun] = useState<NotionRun | null>(null);
  const [dialog, setDialog] = useState(false);
  const [starting, setStarting] = useState(false);
  const [startFailure, setStartFailure] = useState(false);
  const poll = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let gone = false;
    const figures = service.stats().then(
      (reply) => {
        if (!gone) setStats(reply);
      },
      (error: unknown) => pageLogger.warn(texts.fetchFailed, error),
    );
    const advanced = service.advancedStats().then(
      (reply) => {
        if (!gone) setDays({ registrations: reply.registrations?.by_day ?? [], meetings: reply.meetings?.by_day ?? [] });
      },
      (error: unknown) => pageLogger.warn(texts.fetchFailed, error),
    );
    void Promise.allSettled([figures, advanced]).then(() => {
      if (!gone) setLoading(false);
    });
    return () => {
      gone = true;
    };
  }, [service]);

  const stopPolling = () => {
    if (poll.current) clearTimeout(poll.current);
    poll.current = null;
  };
  useEffect(() => stopPolling, []);

  const follow = (runId: string) => {
    const read = async () => {
      try {
        const status = (await service.notionRun(runId)) as NotionRun;
        setRun(status);
        if (status.status !== "running") {
          poll.current = null;
          return;
        }
      } catch (error) {
        pageLogger.warn("[AdminOverviewHero] sync poll failed:", error);
      }
      poll.current = setTimeout(() => void read(), NOTION_POLL_MS);
    };
    void read();
  };

  const startSync = async () => {
    stopPolling();
    setRun(null);
    setStartFailure(false);
    setDialog(true);
    setStarting(true);
    try {
      const reply = await service.startNotionSync();
      if (reply.run_id) follow(reply.run_id);
    } catch (error) {
      pageLogger.error("[AdminOverviewHero] sync start failed:", error);
      setDialog(false);
      setStartFailure(true);
    } finally {
      setStarting(false);
    }
  };

  const running = run?.status === "running";
  const closeDialog = () => {
    if (running) return;
    stopPolling();
    setDialog(false);
  };

  const pending = stats?.transcriptions?.pending ?? 0;
  const series = lastSevenDays(days.registrations, days.meetings);
  const alerts = overviewAlerts(stats);
  const sum = (values: number[]) => values.reduce((total, value) => total + value, 0);
  const errors = run?.errors_log ?? [];
  const description = run?.status === "running" ? texts.syncRunning : run?.status === "completed" ? texts.syncCompleted : run?.status === "failed" ? texts.syncFailed : texts.syncStarting;

  return (
    <section className="admin-overview" aria-label="Vue d'ensemble">
      <div className="admin-toolbar">
        <button type="button" className="admin-button" disabled={starting || running} onClick={() => void startSync()}>
          {starting || running ? <span className="admin-spinner admin-spinner--small" aria-hidden="true" /> : null} {texts.syncNotion}
        </button>
      </div>
      {startFailure ? (
        <p className="admin-error" role="alert">
          {texts.syncStartFailed}
        </p>
      ) : null}
      <div className="admin-figures">
        <Card label={texts.usersTotal} value={stats?.users?.total} loading={loading} hint={stats?.users?.active_7d !== undefined ? texts.active7d(stats.users.active_7d) : null} />
        <Card label={texts.online} value={stats?.users?.online} loading={loading} hint={texts.onlineHint} />
        <Card
          label={texts.meetings}
          value={stats?.meetings?.total}
          loading={loading}
          hint={stats?.meetings?.total_duration ? texts.cumulated(overviewDuration(stats.meetings.total_duration)) : null}
        />
        <Card
          label={texts.transcriptions}
          value={stats?.transcriptions?.completed}
          loading={loading}
          hint={stats?.transcriptions ? (pending > 0 ? texts.pending(pending) : texts.upToDate) : null}
          tone={pending > PENDING_WARNING_ABOVE ? "warning" : undefined}
        />
      </div>
      {alerts.length > 0 ? (
        <ul className="admin-plain-list admin-alerts">
          {alerts.map((line) => (
            <li key={line.text} className={`admin-alert admin-alert--${line.tone}`}>
              {line.text}
              {line.link ? (
                <button type="button" className="admin-link-button" onClick={onOpenQueue}>
                  {line.link}
                </button>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
      {series.length > 0 ? (
        <div className="admin-figures">
          <div className="admin-card">
            <p className="admin-figure__label">{texts.registrations7d}</p>
            <p className="admin-figure__value">{formatNumber(sum(series.map((day) => day.registrations)))}</p>
            <Spark values={series.map((day) => day.registrations)} kind="line" color={CHART_COLORS.primary} />
          </div>
          <div className="admin-card">
            <p className="admin-figure__label">{texts.meetings7d}</p>
            <p className="admin-figure__value">{formatNumber(sum(series.map((day) => day.meetings)))}</p>
            <Spark values={series.map((day) => day.meetings)} kind="bars" color={CHART_COLORS.success} />
          </div>
        </div>
      ) : null}
      <AdminModal open={dialog} title={texts.syncTitle} onClose={closeDialog} closable={!running}>
        <p>{description}</p>
        {run && (run.total_users ?? 0) > 0 ? (
          <div>
            <p>
              {texts.processed(run.processed ?? 0, run.total_users ?? 0)} — {runPercent(run.processed ?? 0, run.total_users ?? 0)} %
            </p>
            <div className="admin-progress" role="progressbar" aria-valuenow={runPercent(run.processed ?? 0, run.total_users ?? 0)} aria-valuemin={0} aria-valuemax={100}>
              <div
                className={run.status === "failed" ? "admin-progress__bar admin-progress__bar--failed" : "admin-progress__bar"}
                style={{ width: `${runPercent(run.processed ?? 0, run.total_users ?? 0)}%` }}
              />
            </div>
          </div>
        ) : null}
        {run ? (
          <dl className="admin-counters">
            {(
              [
                [texts.created, run.created_count],
                [texts.updated, run.updated_count],
                [texts.archived, run.archived_count],
                [texts.errors, run.error_count],
              ] as const
            ).map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value ?? 0}</dd>
              </div>
            ))}
          </dl>
        ) : null}
        {run?.duration_ms !== undefined ? <p>{texts.duration(run.duration_ms)}</p> : null}
        {errors.length > 0 ? (
          <details>
            <summary>{texts.showErrors(errors.length)}</summary>
            <ul className="admin-run-errors">
              {errors.slice(0, MAX_SHOWN_RUN_ERRORS).map((entry, index) => (
                <li key={index}>
                  <strong>{entry.email || texts.noEmail}</strong> {`${entry.phase ?? ""} — ${entry.error ?? ""}`}
                </li>
              ))}
            </ul>
          </details>
        ) : null}
        <div className="admin-modal__buttons">
          <button type="button" className="admin-button" disabled={running} onClick={closeDialog}>
            {running ? texts.closeRunning : texts.close}
          </button>
        </div>
      </AdminModal>
    </section>
  );
}
