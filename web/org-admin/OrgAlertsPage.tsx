// "Alertes & événements": the recent alerts of the organisation and its
// sub-organisations, filtered in the page, each persisted one readable.

import { useCallback, useState } from "react";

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
import { ActivityHeader, EmptyCard, Figures, NotReadYet, Toggle } from "./OrgActivityParts";
import { useActivityRead } from "./useActivityRead";

import "./orgActivity.css";

const ALERT_LIMIT = 100;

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
  const read = useCallback(async (): Promise<{ alerts: AlertView[] }> => {
    const reply = await service.getOrgAlerts(orgId, { days, limit: ALERT_LIMIT, includeDescendants: true });
    return { alerts: Array.isArray(reply?.alerts) ? reply.alerts.map((alert) => alertView(alert)) : [] };
  }, [service, orgId, days]);
  // What is shown stays while the alerts are read again.
  const { loaded, setLoaded, readAgain } = useActivityRead(read, "[OrgAlerts] read failed", true);

  const setRead = useCallback(
    (id: string, isRead: boolean) => {
      setLoaded((held) => (held.status === "ready" ? { ...held, alerts: held.alerts.map((alert) => (alert.id === id ? { ...alert, isRead } : alert)) } : held));
    },
    [setLoaded],
  );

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
      .then(readAgain)
      .catch((error: unknown) => pageLogger.warn(T.markAllFailed, error));
  };

  const alerts = loaded.status === "ready" ? loaded.alerts : [];
  const unreadCount = alerts.filter(isUnread).length;
  const counts = alertCounts(alerts);
  const shown = filterAlerts(alerts, filters);

  return (
    <section className="org-activity">
      <ActivityHeader
        title={
          <>
            {T.title} {unreadCount > 0 ? <span className="org-activity__chip org-activity__chip--unread">{T.unread(unreadCount)}</span> : null}
          </>
        }
        subtitle={T.subtitle}
      />
      <div className="org-activity__toolbar">
        <Toggle label={T.period} options={PERIODS.map((period) => ({ key: period, label: periodLabel(period) }))} value={days} onChange={setDays} />
        {unreadCount > 0 ? (
          <button type="button" className="admin-button" onClick={markAll}>
            {T.markAll}
          </button>
        ) : null}
      </div>
      {loaded.status !== "ready" ? (
        <NotReadYet failed={loaded.status === "failed"} failedText={T.failed} loadingLabel={T.loading} />
      ) : (
        <>
          <Figures
            figures={[
              [T.errors, counts.error],
              [T.warnings, counts.warning],
              [T.infos, counts.info],
            ]}
          />
          <div className="org-activity__toolbar">
            <Toggle label={T.severity} options={SEVERITY_FILTERS} value={filters.severity} onChange={(severity) => setFilters((now) => ({ ...now, severity }))} />
            <Toggle label={T.type} options={TYPE_FILTERS} value={filters.type} onChange={(type) => setFilters((now) => ({ ...now, type }))} />
            <label className="org-activity__switch">
              <input type="checkbox" checked={filters.unreadOnly} onChange={(event) => setFilters((now) => ({ ...now, unreadOnly: event.target.checked }))} /> {T.unreadOnly}
            </label>
          </div>
          {shown.length === 0 ? (
            <EmptyCard title={T.none} text={T.noneHint} />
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
