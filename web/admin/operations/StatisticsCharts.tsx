// The statistics tab's drawn charts: the 30-day registrations line, the
// 30-day meetings bars and the three onboarding rings.

import { Bar, BarChart, CartesianGrid, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";

import { CHART_COLORS } from "./AdminOverviewHero";
import { SERIES_PALETTE, type Slice } from "./statistics";
import { statisticsTexts as texts } from "./texts";

const GRID = "var(--border-default)";

// "2026-12-04" -> "04/12".
export function dayMonthOf(date: string): string {
  const [, month, day] = date.split("-");
  return month && day ? `${day}/${month}` : date;
}

export function DailyChart({ kind, days }: { kind: "registrations" | "meetings"; days: { date: string; count: number }[] }) {
  const data = days.map((day) => ({ day: dayMonthOf(day.date), count: day.count }));
  const tip = kind === "registrations" ? texts.registrationsTip : texts.meetingsTip;
  const tooltip = <Tooltip labelFormatter={(label) => texts.dateTip(typeof label === "string" ? label : "")} formatter={(value) => [tip(Number(value)), ""]} />;
  return (
    <ResponsiveContainer width="100%" height={250}>
      {kind === "registrations" ? (
        <LineChart data={data}>
          <CartesianGrid stroke={GRID} strokeDasharray="3 3" />
          <XAxis dataKey="day" fontSize={11} />
          <YAxis allowDecimals={false} fontSize={11} />
          {tooltip}
          <Line type="monotone" dataKey="count" stroke={CHART_COLORS.primary} strokeWidth={2} dot={{ r: 3 }} />
        </LineChart>
      ) : (
        <BarChart data={data} barCategoryGap="30%">
          <CartesianGrid stroke={GRID} strokeDasharray="3 3" />
          <XAxis dataKey="day" fontSize={11} />
          <YAxis allowDecimals={false} fontSize={11} />
          {tooltip}
          <Bar dataKey="count" fill={CHART_COLORS.success} radius={[3, 3, 0, 0]} maxBarSize={12} />
        </BarChart>
      )}
    </ResponsiveContainer>
  );
}

// A ring with its legend at the right. With onChoose, each slice and each
// legend entry opens what the slice stands for.
export function Ring({ title, hint, slices, onChoose }: { title: string; hint?: string; slices: Slice[]; onChoose?: (slice: Slice) => void }) {
  const color = (index: number) => SERIES_PALETTE[index % SERIES_PALETTE.length];
  return (
    <div className="admin-card admin-ring">
      <h3>{title}</h3>
      {hint ? <p className="admin-muted">{hint}</p> : null}
      {slices.length === 0 ? (
        <p className="admin-muted">{texts.ringEmpty}</p>
      ) : (
        <div className="admin-ring__body">
          <div className="admin-ring__chart">
            <ResponsiveContainer width="100%" height={160}>
              <PieChart>
                <Pie
                  data={slices.map((slice, index) => ({ ...slice, fill: color(index) }))}
                  dataKey="count"
                  nameKey="label"
                  innerRadius={40}
                  outerRadius={70}
                  paddingAngle={2}
                  cursor={onChoose ? "pointer" : undefined}
                  onClick={onChoose ? (_, index) => onChoose(slices[index] as Slice) : undefined}
                />
                <Tooltip />
              </PieChart>
            </ResponsiveContainer>
          </div>
          <ul className="admin-ring__legend">
            {slices.map((slice, index) => (
              <li key={slice.code}>
                <span className="admin-ring__dot" style={{ background: color(index) }} aria-hidden="true" />
                {onChoose ? (
                  <button type="button" className="admin-link-button" onClick={() => onChoose(slice)}>
                    {slice.label} ({slice.count})
                  </button>
                ) : (
                  <span>
                    {slice.label} ({slice.count})
                  </span>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
