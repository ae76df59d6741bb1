// The state of the backend's services: the overall score, the summary and
// one line per service. Read on opening and by "Actualiser"; a failed read
// keeps what was shown.

import { useCallback, useEffect, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { monitoringOf, monitoringStatus, responseTone, type Monitoring } from "./monitoring";
import { monitoringTexts as texts } from "./texts";

const when = (value: string | undefined): string => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "—" : formatDateTime(at);
};

export default function MonitoringTab({ service }: { service: AdminService }) {
  const [data, setData] = useState<Monitoring | null>(null);
  const [loading, setLoading] = useState(true);

  const read = useCallback(async () => {
    setLoading(true);
    try {
      const monitoring = monitoringOf(await service.monitoring());
      if (monitoring) setData(monitoring);
    } catch (error) {
      pageLogger.warn("[AdminMonitoring] read failed:", error);
    } finally {
      setLoading(false);
    }
  }, [service]);

  useEffect(() => {
    void Promise.resolve().then(read);
  }, [read]);

  const refresh = (
    <button type="button" className="admin-button" onClick={() => void read()} disabled={loading}>
      {texts.refresh}
    </button>
  );
  if (!data && !loading) {
    return (
      <section className="admin-card">
        <p>{texts.noData}</p>
        {refresh}
      </section>
    );
  }
  const overall = monitoringStatus(data?.overall_status);
  const score = Math.max(0, Math.min(100, data?.overall_score ?? 0));
  const summary = data?.summary ?? {};
  const services = data?.services ?? [];
  return (
    <section className="admin-monitoring admin-tight">
      <div className="admin-toolbar">
        {refresh}
        {data?.timestamp ? <span className="admin-muted">{texts.updated(when(data.timestamp))}</span> : null}
      </div>
      {data ? (
        <div className="admin-figures">
          <div className="admin-card">
            <h3 className="admin-card__title">{texts.state}</h3>
            <p className="admin-figure__value">
              <span className={`admin-dot admin-fill--${overall.tone}`} aria-hidden="true" /> {score}% <span className={`admin-badge admin-badge--${overall.tone}`}>{overall.label}</span>
            </p>
            <div className="admin-progress" aria-hidden="true">
              <div className={`admin-progress__bar admin-fill--${overall.tone}`} style={{ width: `${score}%` }} />
            </div>
            <p className="admin-muted">{texts.checkTime(data.total_check_time_ms ?? 0)}</p>
          </div>
          <div className="admin-card">
            <h3 className="admin-card__title">{texts.summary}</h3>
            <p>{texts.healthy(summary.healthy ?? 0)}</p>
            <p>{texts.warnings(summary.warning ?? 0)}</p>
            <p>{texts.errors(summary.error ?? 0)}</p>
            <p>{texts.total(summary.total ?? 0)}</p>
          </div>
        </div>
      ) : null}
      <div className="admin-card">
        <h3 className="admin-card__title">{texts.details}</h3>
        <DataTable columns={texts.columns} rows={services} loading={loading} loadingText={texts.checking} empty={texts.noServices}>
          {(entry) => {
            const status = monitoringStatus(entry.status);
            const ms = entry.response_time_ms;
            return (
              <tr key={entry.service}>
                <td>{entry.service}</td>
                <td>
                  <span className={`admin-badge admin-badge--${status.tone}`}>{status.label}</span>
                </td>
                <td>{ms === undefined ? "—" : <span className={`admin-tone--${responseTone(ms)}`}>{ms}ms</span>}</td>
                <td>{entry.message ?? ""}</td>
                <td>{when(entry.timestamp)}</td>
              </tr>
            );
          }}
        </DataTable>
      </div>
    </section>
  );
}
