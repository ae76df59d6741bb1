// The dashboard's drawn cards: the allowance ("Pack d'heures") with its
// counting minutes, the usage chart and the podium of contributors.

import { useEffect, useId, useRef, useState } from "react";

import type { OrgContributor, OrgQuota } from "../data/orgAdminService";
import { MemberAvatar } from "../shell/MemberAvatar";
import { COUNT_UP_MS, RANK_COLOURS, allowanceView, chartAreaPath, chartDateText, chartDotIndices, chartLinePath, chartPoints, countUpValue, figureText, minutesText } from "./orgAdminRules";
import { dashboardTexts as T } from "./texts";

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";
const reducedMotion = () => typeof window.matchMedia === "function" && window.matchMedia(REDUCED_MOTION).matches;

// The value shown, counting from the one shown before to `target` over 900 ms
// (at once under reduced motion).
function useCountUp(target: number): number {
  const [shown, setShown] = useState(() => (reducedMotion() ? target : 0));
  const shownRef = useRef(shown);

  useEffect(() => {
    const from = shownRef.current;
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const elapsed = reducedMotion() ? COUNT_UP_MS : now - start;
      const value = countUpValue(from, target, elapsed);
      shownRef.current = value;
      setShown(value);
      if (elapsed < COUNT_UP_MS) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target]);

  return shown;
}

export function AllowanceCard({ quota }: { quota: OrgQuota }) {
  const view = allowanceView(quota);
  const used = useCountUp(quota.minutes_used ?? 0);
  return (
    <section className="org-admin-card org-admin-allowance" aria-labelledby="org-admin-allowance-title" data-tone={view.tone}>
      <div className="org-admin-allowance__head">
        <div>
          <h2 id="org-admin-allowance-title">{T.allowance}</h2>
          <p className="org-admin-muted">{view.periodLine}</p>
        </div>
        {view.chip ? <span className={`org-admin-tone-chip is-${view.chip.tone}`}>{view.chip.text}</span> : null}
      </div>
      <p className="org-admin-allowance__used">
        <strong>{minutesText(used)}</strong> <span className="org-admin-muted">{view.includedText}</span>
      </p>
      <div className="org-admin-allowance__bar" role="progressbar" aria-label={T.allowanceUsed} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(view.barPercent)}>
        <div className={`is-${view.tone}`} style={{ width: `${view.barPercent}%` }} />
      </div>
      <div className="org-admin-allowance__foot">
        <span>{view.percentText}</span>
        <span>{view.projectionText}</span>
      </div>
    </section>
  );
}

export function UsageChart({ timeline }: { timeline: { date: string; minutes: number }[] }) {
  const id = `org-usage-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const gradient = `${id}-fill`;
  const reveal = `${id}-reveal`;
  const points = chartPoints(timeline.map((point) => point.minutes));
  const first = timeline[0];
  const last = timeline.at(-1);
  return (
    <section className="org-admin-card org-admin-usage" aria-labelledby="org-admin-usage-title">
      <h2 id="org-admin-usage-title">{T.usage}</h2>
      {points.length === 0 ? (
        <p className="org-admin-muted">{T.noUsage}</p>
      ) : (
        <>
          <svg className="org-admin-usage__chart" viewBox="0 0 100 100" preserveAspectRatio="none" role="img" aria-label={T.usage}>
            <defs>
              <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" className="org-admin-usage__stop-top" />
                <stop offset="100%" className="org-admin-usage__stop-bottom" />
              </linearGradient>
              <clipPath id={reveal}>
                <rect className="org-admin-usage__reveal" x="-2" y="-2" width="104" height="104" />
              </clipPath>
            </defs>
            {[25, 50, 75].map((y) => (
              <line key={y} className="org-admin-usage__grid" x1="0" x2="100" y1={y} y2={y} vectorEffect="non-scaling-stroke" />
            ))}
            <path className="org-admin-usage__area" d={chartAreaPath(points)} fill={`url(#${gradient})`} />
            <path className="org-admin-usage__line" d={chartLinePath(points)} clipPath={`url(#${reveal})`} vectorEffect="non-scaling-stroke" />
            {chartDotIndices(points.length).map((index) => {
              const point = points[index];
              return point ? <circle key={index} className="org-admin-usage__dot" cx={point.x} cy={point.y} r={0.75} /> : null;
            })}
          </svg>
          <div className="org-admin-usage__dates">
            <span>{first ? chartDateText(first.date) : ""}</span>
            <span>{last ? chartDateText(last.date) : ""}</span>
          </div>
        </>
      )}
    </section>
  );
}

export function TopContributors({ contributors }: { contributors: OrgContributor[] }) {
  const podium = contributors.slice(0, 3);
  return (
    <section className="org-admin-card org-admin-podium" aria-labelledby="org-admin-podium-title">
      <h2 id="org-admin-podium-title">{T.podium}</h2>
      {podium.length === 0 ? (
        <p className="org-admin-muted">{T.noPodium}</p>
      ) : (
        <ol>
          {podium.map((person, rank) => {
            const minutes = person.minutes ?? 0;
            return (
              <li key={String(person.user_id)} className="org-admin-podium__row">
                <span className="org-admin-podium__avatar">
                  <MemberAvatar userId={String(person.user_id)} email={person.email} fullName={person.full_name} photoUrl={person.profile_picture_url} size={36} />
                  <span className="org-admin-podium__rank" style={{ background: RANK_COLOURS[rank] }}>
                    {rank + 1}
                  </span>
                </span>
                <span className="org-admin-podium__who">
                  <strong>{person.full_name || person.email}</strong>
                  <span className="org-admin-muted">{person.email}</span>
                </span>
                <span className="org-admin-podium__minutes">
                  <strong>{minutesText(minutes)}</strong>
                  {minutes >= 60 ? (
                    <span className="org-admin-muted">
                      {figureText(Math.round(minutes))}
                      {T.minutes}
                    </span>
                  ) : null}
                </span>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}
