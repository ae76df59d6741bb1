// The organisation's dashboard: the period toggle, the figure cards, the
// allowance card, the usage chart and the three first contributors.

import { useEffect, useState } from "react";

import { orgAdminService, type OrgDashboard, type OrgQuota } from "../data/orgAdminService";
import { pageLogger } from "../shell/pageLogger";
import { PageLoader } from "../ui/PageLoader";
import { PERIODS, figureText, minutesText, periodLabel, type Period } from "./orgAdminRules";
import { AllowanceCard, TopContributors, UsageChart } from "./OrgDashboardCards";
import { dashboardTexts as T } from "./texts";

interface Loaded {
  dashboard: OrgDashboard | null;
  quota: OrgQuota | null;
}

function Figure({ label, value, hint }: { label: string; value: string; hint: string }) {
  return (
    <div className="org-admin-card org-admin-figure">
      <p className="org-admin-figure__label">{label}</p>
      <p className="org-admin-figure__value">{value}</p>
      <p className="org-admin-muted">{hint}</p>
    </div>
  );
}

export default function OrgAdminDashboard({ orgId }: { orgId: string }) {
  const [days, setDays] = useState<Period>(30);
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    let current = true;
    void Promise.allSettled([orgAdminService.getOrgDashboard(orgId, days), orgAdminService.getOrgQuota(orgId)]).then(([dashboard, quota]) => {
      if (dashboard.status === "rejected") pageLogger.warn("[OrgAdminDashboard] getOrgDashboard failed:", dashboard.reason);
      if (quota.status === "rejected") pageLogger.warn("[OrgAdminDashboard] getOrgQuota failed:", quota.reason);
      if (!current) return;
      setLoaded({
        dashboard: dashboard.status === "fulfilled" ? (dashboard.value ?? {}) : null,
        quota: quota.status === "fulfilled" ? quota.value : null,
      });
    });
    return () => {
      current = false;
    };
  }, [orgId, days]);

  const metrics = loaded?.dashboard?.metrics;
  const totalMinutes = metrics?.total_minutes ?? 0;

  return (
    <section className="org-admin-dashboard" aria-labelledby="org-admin-dashboard-title">
      <div className="org-admin-dashboard__top">
        <div>
          <h1 id="org-admin-dashboard-title">{T.title}</h1>
          <p className="org-admin-muted">{T.aggregated}</p>
        </div>
        <div className="org-admin-toggle" role="group" aria-label={T.period}>
          {PERIODS.map((period) => (
            <button key={period} type="button" aria-pressed={period === days} onClick={() => setDays(period)}>
              {periodLabel(period)}
            </button>
          ))}
        </div>
      </div>
      {loaded === null ? (
        <div className="org-admin-dashboard__loading">
          <PageLoader />
        </div>
      ) : loaded.dashboard === null ? (
        <p role="alert" className="org-admin-error">
          {T.failed}
        </p>
      ) : (
        <>
          <div className="org-admin-figures">
            <Figure label={T.members} value={figureText(metrics?.nb_members)} hint={T.membersHint} />
            <Figure label={T.meetings} value={figureText(metrics?.nb_meetings)} hint={T.lastDays(days)} />
            <Figure label={T.duration} value={minutesText(totalMinutes)} hint={T.durationHint(figureText(totalMinutes), days)} />
            <Figure label={T.subOrgs} value={figureText(metrics?.sub_org_count)} hint={T.subOrgsHint} />
          </div>
          {loaded.quota?.has_quota ? <AllowanceCard quota={loaded.quota} /> : null}
          <UsageChart timeline={metrics?.timeline ?? []} />
          <TopContributors contributors={metrics?.top_contributors ?? []} />
        </>
      )}
    </section>
  );
}
