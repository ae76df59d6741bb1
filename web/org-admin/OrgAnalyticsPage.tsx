// "Métriques": one metric over the chosen period as a line chart with its
// figures, and the local counts of each organisation of the tree.

import { useCallback, useId, useState } from "react";

import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { formatNumber } from "../ui/format";
import {
  CHART,
  GRID_FRACTIONS,
  METRICS,
  PERIODS,
  metricInfo,
  chartCoordinates,
  chartDateLabel,
  chartLabelIndices,
  chartMax,
  gridLabel,
  metricColour,
  metricFigures,
  metricPoints,
  withUnit,
  type MetricKey,
  type MetricPoint,
  type PeriodDays,
} from "./orgActivity";
import { metricsTexts as T, periodLabel } from "./orgActivityTexts";
import { ActivityHeader, Figures, NotReadYet, Toggle } from "./OrgActivityParts";
import { useActivityRead } from "./useActivityRead";

import "./orgActivity.css";

interface BreakdownRow {
  org_id: string;
  org_name: string;
  depth: number;
  nb_members: number;
  nb_meetings: number;
  total_minutes: number;
  failures: number;
}

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function breakdownRows(reply: unknown): BreakdownRow[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((row): row is Record<string, unknown> => typeof row === "object" && row !== null)
    .map((row) => ({
      org_id: typeof row.org_id === "string" || typeof row.org_id === "number" ? String(row.org_id) : "",
      org_name: typeof row.org_name === "string" ? row.org_name : "",
      depth: count(row.depth),
      nb_members: count(row.nb_members),
      nb_meetings: count(row.nb_meetings),
      total_minutes: count(row.total_minutes),
      failures: count(row.failures),
    }));
}

function MetricChart({ points, metric, colour }: { points: MetricPoint[]; metric: MetricKey; colour: string }) {
  const gradient = useId();
  const max = chartMax(points);
  const spots = chartCoordinates(points);
  const innerHeight = CHART.height - CHART.top - CHART.bottom;
  const bottom = CHART.top + innerHeight;
  const line = spots.map((spot, index) => `${index === 0 ? "M" : "L"}${spot.x},${spot.y}`).join(" ");
  const first = spots[0];
  const last = spots.at(-1);
  const area = first && last ? `${line} L${last.x},${bottom} L${first.x},${bottom} Z` : "";
  const labelled = chartLabelIndices(points.length);
  return (
    <svg className="org-activity__chart" viewBox={`0 0 ${CHART.width} ${CHART.height}`} role="img" aria-label={metric}>
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor={colour} stopOpacity={0.28} />
          <stop offset="100%" stopColor={colour} stopOpacity={0} />
        </linearGradient>
      </defs>
      {GRID_FRACTIONS.map((fraction) => {
        const y = bottom - fraction * innerHeight;
        return (
          <g key={fraction} className="org-activity__grid">
            <line x1={CHART.left} x2={CHART.width - CHART.right} y1={y} y2={y} strokeDasharray="4 4" />
            <text x={CHART.left - 6} y={y + 4} textAnchor="end">
              {gridLabel(max, fraction)}
            </text>
          </g>
        );
      })}
      {area ? <path d={area} fill={`url(#${gradient})`} /> : null}
      <path d={line} fill="none" stroke={colour} strokeWidth={2} />
      {spots.map((spot, index) => (
        <circle key={index} cx={spot.x} cy={spot.y} r={3} fill={colour}>
          <title>{T.tooltip(points[index]?.date ?? "", points[index]?.value ?? 0)}</title>
        </circle>
      ))}
      {labelled.map((index) => (
        <text key={index} className="org-activity__date" x={spots[index]?.x} y={CHART.height - 8} textAnchor="middle">
          {chartDateLabel(points[index]?.date ?? "")}
        </text>
      ))}
    </svg>
  );
}

export default function OrgAnalyticsPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const [metric, setMetric] = useState<MetricKey>("minutes");
  const [days, setDays] = useState<PeriodDays>(30);
  const read = useCallback(async (): Promise<{ points: MetricPoint[]; breakdown: BreakdownRow[] }> => {
    const [series, breakdown] = await Promise.all([service.getOrgMetricsTimeseries(orgId, metric, days), service.getOrgMetricsBreakdown(orgId, days)]);
    return { points: metricPoints(series?.points), breakdown: breakdownRows(breakdown?.breakdown) };
  }, [service, orgId, metric, days]);
  const { loaded } = useActivityRead(read, "[OrgAnalytics] read failed");

  const info = metricInfo(metric);
  const points = loaded.status === "ready" ? loaded.points : [];
  const figures = metricFigures(points);

  return (
    <section className="org-activity">
      <ActivityHeader title={T.title} subtitle={T.subtitle} />
      <div className="org-activity__toolbar">
        <Toggle label={T.metric} options={METRICS.map((entry) => ({ key: entry.key, label: entry.toggle }))} value={metric} onChange={setMetric} />
        <Toggle label={T.period} options={PERIODS.map((period) => ({ key: period, label: periodLabel(period) }))} value={days} onChange={setDays} />
      </div>
      {loaded.status !== "ready" ? (
        <NotReadYet failed={loaded.status === "failed"} failedText={T.failed} loadingLabel={T.loading} />
      ) : (
        <>
          <Figures
            figures={[
              [T.total, withUnit(figures.total, info.unit)],
              [T.average, withUnit(figures.average, info.unit)],
              [T.today, withUnit(figures.today, info.unit)],
            ]}
          />
          <div className="org-activity__card">
            <h2>{T.chartTitle(info.label, days)}</h2>
            {points.length === 0 ? <p className="org-activity__empty">{T.noPoint}</p> : <MetricChart points={points} metric={metric} colour={metricColour(metric)} />}
          </div>
          <div className="org-activity__card">
            <h2>{T.breakdown}</h2>
            <p className="org-activity__note">{T.breakdownNote}</p>
            {loaded.breakdown.length === 0 ? (
              <p className="org-activity__empty">{T.noBreakdown}</p>
            ) : (
              <table className="org-activity__table">
                <thead>
                  <tr>
                    {T.columns.map((column) => (
                      <th key={column}>{column}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {loaded.breakdown.map((row) => (
                    <tr key={row.org_id || row.org_name}>
                      <td style={{ paddingLeft: 8 + 16 * row.depth }}>
                        {row.org_name}
                        {row.depth === 0 ? <span className="org-activity__muted"> {T.root}</span> : null}
                      </td>
                      <td>{formatNumber(row.nb_members)}</td>
                      <td>{formatNumber(row.nb_meetings)}</td>
                      <td>{formatNumber(row.total_minutes)}</td>
                      <td>{formatNumber(row.failures)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </div>
        </>
      )}
    </section>
  );
}
