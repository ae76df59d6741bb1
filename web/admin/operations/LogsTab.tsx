// The backend's live log: 300 lines at a time, re-read every 10 s while
// live, filtered by level, alerts and text. Every text is the backend's and
// is shown as text.

import { memo, useCallback, useEffect, useMemo, useState } from "react";

import type { AdminService } from "../common/adminService";
import { hasLogDetails, logKeys, LOG_LEVELS, logBadges, logsPath, LOGS_REFRESH_MS, shortLogger, shortMessage, withAlertsOnly, type LogEntry, type LogFilter, type LogsReply } from "./operations";
import { logsTexts as texts } from "./texts";
import { usePanelRead } from "../common/usePanelRead";

const KNOWN_LEVELS = new Set(["DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"]);
const time = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
const timeOf = (value: string | undefined) => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "" : time.format(at);
};
const shown = (value: string | undefined): value is string => value !== undefined && value !== "" && value !== "-";

function LogLine({ entry }: { entry: LogEntry; line: string }) {
  const [open, setOpen] = useState(false);
  const level = KNOWN_LEVELS.has(entry.level ?? "") ? (entry.level as string) : "INFO";
  const lines: [string, string | undefined][] = [
    [texts.file, entry.file],
    [texts.logger, entry.logger],
    [texts.request, entry.request_id],
    [texts.user, entry.user_id],
    [texts.route, entry.route],
  ];
  return (
    <li className={`admin-log admin-log--${level.toLowerCase()}`}>
      <button type="button" className="admin-log__line" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        <span className="admin-log__time">{timeOf(entry.timestamp)}</span>
        <span className="admin-log__level">{entry.level ?? "INFO"}</span>
        <span className="admin-log__logger">{shortLogger(entry.logger)}</span>
        <span className="admin-log__message">{shortMessage(entry.message)}</span>
        {hasLogDetails(entry) ? <span aria-hidden="true">+</span> : null}
      </button>
      {open ? (
        <div className="admin-log__details">
          <p>{entry.message}</p>
          {lines
            .filter((line): line is [string, string] => shown(line[1]))
            .map(([label, value]) => (
              <p key={label}>
                <strong>{label}</strong> {value}
              </p>
            ))}
          {shown(entry.exception) ? (
            <>
              <strong>{texts.exception}</strong>
              <pre>{entry.exception}</pre>
            </>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}

// A line that was already shown is not drawn again when a read brings it
// back (a new copy of the same line, under the same key).
const Entry = memo(LogLine, (before, after) => before.line === after.line);

export default function LogsTab({ service }: { service: AdminService }) {
  const [filter, setFilter] = useState<LogFilter>({ level: "INFO", alertsOnly: false, search: "" });
  const [live, setLive] = useState(true);
  const path = logsPath(filter);
  const load = useCallback(() => service.logs(path), [service, path]);
  const { reply, failure, read } = usePanelRead<LogsReply>(load, { log: "[AdminLogs] read failed:", text: texts.loadFailed });

  useEffect(() => {
    if (!live) return;
    const timer = setInterval(() => void read(), LOGS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [live, read]);

  const badges = logBadges(reply?.stats);
  const counts = reply?.stats?.counts ?? {};
  const entries = useMemo(() => reply?.logs ?? [], [reply]);
  const keys = useMemo(() => logKeys(entries), [entries]);
  return (
    <section className="admin-logs admin-tight">
      <div className="admin-toolbar">
        {LOG_LEVELS.map((level) => (
          <button
            key={level}
            type="button"
            className={filter.level === level ? "admin-tab admin-tab--active" : "admin-tab"}
            aria-pressed={filter.level === level}
            onClick={() => setFilter((was) => ({ ...was, level, alertsOnly: false }))}
          >
            {level}
            {(counts[level] ?? 0) > 0 ? ` (${counts[level]})` : ""}
          </button>
        ))}
        <label>
          <input type="checkbox" checked={filter.alertsOnly} onChange={(event) => setFilter((was) => withAlertsOnly(was, event.target.checked))} /> {texts.alertsOnly}
        </label>
        <input
          className="admin-input"
          placeholder={texts.search}
          aria-label={texts.searchLabel}
          value={filter.search}
          onChange={(event) => setFilter((was) => ({ ...was, search: event.target.value }))}
        />
        <button type="button" className="admin-button" aria-pressed={live} onClick={() => setLive((was) => !was)}>
          {live ? texts.live : texts.paused}
        </button>
        <button type="button" className="admin-button" onClick={() => void read()}>
          {texts.refresh}
        </button>
      </div>
      <div className="admin-toolbar">
        <span className="admin-badge">{texts.inMemory(badges.total)}</span>
        {badges.alerts > 0 ? <span className="admin-badge admin-badge--amber">{texts.alerts(badges.alerts, badges.alertsTotal)}</span> : null}
        {badges.errors > 0 ? <span className="admin-badge admin-badge--red">{texts.errors(badges.errors)}</span> : null}
      </div>
      {failure ? <p className="admin-error">{failure}</p> : null}
      {!failure && entries.length === 0 ? <p className="admin-muted">{texts.empty}</p> : null}
      <ul className="admin-log-list">
        {entries.map((entry, index) => (
          <Entry key={keys[index]} line={keys[index] ?? ""} entry={entry} />
        ))}
      </ul>
    </section>
  );
}
