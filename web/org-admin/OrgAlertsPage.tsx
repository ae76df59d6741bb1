// "Alertes & événements": the recent alerts of the organisation and its
// sub-organisations, filtered in the page, each persisted one readable.

import { useCallback, useEffect, useState } from "react";

import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { MemberAvatar } from "../shell/MemberAvatar";
import { pageLogger } from "../shell/pageLogger";
import {
  PERIODS,
  SEVERITY_FILTERS,
  TYPE_FILTERS,
  activityAge,
  alertCounts,
  alertIcon,
  alertTypeLabel,
  alertView,
  filterAlerts,
  isUnread,
  type AlertFilters,
  type AlertView,
  type PeriodDays,
} from "./orgActivity";
import { alertsTexts as T, periodLabel } from "./orgActivityTexts";
import { Toggle } from "./OrgActivityParts";

import "./orgActivity.css";

const ALERT_LIMIT = 100;

type Loaded = { status: "loading" } | { status: "failed" } | { status: "ready"; alerts: AlertView[] };

function AlertRow({ alert, onMarkRead }: { alert: AlertView; onMarkRead: (alert: AlertView) => void }) {
  const unread = isUnread(alert);
  const who = alert.userName || alert.userEmail;
  return (
    <li className={`org-activity__alert org-activity__alert--${alert.severity}`} data-alert={alert.id}>
      {unread ? <span className="org-activity__dot" role="img" aria-label={T.unreadMark} /> : <span className="org-activity__dot-space" />}
      <span className="org-activity__icon" aria-hidden="true">
        {alertIcon(alert)}
      </span>
      <div className="org-activity__alert-body">
        <p className="org-activity__alert-title">
          <strong>{alert.title}</strong> <span className="org-activity__chip">{alertTypeLabel(alert.type)}</span>
          {alert.live ? <span className="org-activity__chip org-activity__chip--live"> {T.live}</span> : null}
        </p>
        {alert.message ? <p className="org-activity__alert-message">{alert.message}</p> : null}
        <p className="org-activity__muted">
          {who ? (
            <span className="org-activity__who">
              <MemberAvatar email={alert.userEmail} fullName={alert.userName} photoUrl={alert.userPicture} size={20} /> {who}
            </span>
          ) : null}
          {alert.orgName ? <span> · {alert.orgName}</span> : null}
          <span> · {activityAge(alert.occurredAt, 7)}</span>
        </p>
      </div>
      {unread ? (
        <button type="button" className="admin-button admin-button--small" onClick={() => onMarkRead(alert)}>
          {T.markRead}
        </button>
      ) : null}
    </li>
  );
}

export default function OrgAlertsPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const [days, setDays] = useState<PeriodDays>(30);
  const [filters, setFilters] = useState<AlertFilters>({ severity: "all", type: "all", unreadOnly: false });
  const [loaded, setLoaded] = useState<Loaded>({ status: "loading" });
  const [reads, setReads] = useState(0);

  useEffect(() => {
    let current = true;
    void Promise.resolve().then(async () => {
      if (!current) return;
      setLoaded((held) => (held.status === "ready" ? held : { status: "loading" }));
      try {
        const reply = await service.getOrgAlerts(orgId, { days, limit: ALERT_LIMIT, includeDescendants: true });
        const alerts = Array.isArray(reply?.alerts) ? reply.alerts.map((alert) => alertView(alert)) : [];
        if (current) setLoaded({ status: "ready", alerts });
      } catch (error) {
        pageLogger.warn("[OrgAlerts] read failed", error);
        if (current) setLoaded({ status: "failed" });
      }
    });
    return () => {
      current = false;
    };
  }, [service, orgId, days, reads]);

  const setRead = useCallback((id: string, isRead: boolean) => {
    setLoaded((held) => (held.status === "ready" ? { ...held, alerts: held.alerts.map((alert) => (alert.id === id ? { ...alert, isRead } : alert)) } : held));
  }, []);

  // Read at once; a refusal makes it unread again.
  const markRead = (alert: AlertView) => {
    if (!isUnread(alert)) return;
    setRead(alert.id, true);
    service.markOrgAlertRead(orgId, alert.id).catch((error: unknown) => {
      pageLogger.warn(T.markFailed, error);
      setRead(alert.id, false);
    });
  };

  const markAll = () => {
    service
      .markAllOrgAlertsRead(orgId)
      .then(() => setReads((n) => n + 1))
      .catch((error: unknown) => pageLogger.warn(T.markAllFailed, error));
  };

  const alerts = loaded.status === "ready" ? loaded.alerts : [];
  const unreadCount = alerts.filter(isUnread).length;
  const counts = alertCounts(alerts);
  const shown = filterAlerts(alerts, filters);

  return (
    <section className="org-activity">
      <header className="org-activity__header">
        <h1>
          {T.title} {unreadCount > 0 ? <span className="org-activity__chip org-activity__chip--unread">{T.unread(unreadCount)}</span> : null}
        </h1>
        <p>{T.subtitle}</p>
      </header>
      <div className="org-activity__toolbar">
        <Toggle label={T.period} options={PERIODS.map((period) => ({ key: period, label: periodLabel(period) }))} value={days} onChange={setDays} />
        {unreadCount > 0 ? (
          <button type="button" className="admin-button" onClick={markAll}>
            {T.markAll}
          </button>
        ) : null}
      </div>
      {loaded.status === "failed" ? (
        <p className="org-activity__error" role="alert">
          {T.failed}
        </p>
      ) : loaded.status === "loading" ? (
        <span className="org-activity__spinner" role="status" aria-label={T.loading} />
      ) : (
        <>
          <div className="org-activity__figures">
            {(
              [
                [T.errors, counts.error],
                [T.warnings, counts.warning],
                [T.infos, counts.info],
              ] as const
            ).map(([label, value]) => (
              <div key={label} className="org-activity__figure">
                <span>{label}</span>
                <strong>{value}</strong>
              </div>
            ))}
          </div>
          <div className="org-activity__toolbar">
            <Toggle label={T.severity} options={SEVERITY_FILTERS} value={filters.severity} onChange={(severity) => setFilters((now) => ({ ...now, severity }))} />
            <Toggle label={T.type} options={TYPE_FILTERS} value={filters.type} onChange={(type) => setFilters((now) => ({ ...now, type }))} />
            <label className="org-activity__switch">
              <input type="checkbox" checked={filters.unreadOnly} onChange={(event) => setFilters((now) => ({ ...now, unreadOnly: event.target.checked }))} /> {T.unreadOnly}
            </label>
          </div>
          {shown.length === 0 ? (
            <div className="org-activity__card org-activity__empty">
              <strong>{T.none}</strong>
              <p>{T.noneHint}</p>
            </div>
          ) : (
            <ul className="org-activity__alerts">
              {shown.map((alert) => (
                <AlertRow key={alert.id} alert={alert} onMarkRead={markRead} />
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
