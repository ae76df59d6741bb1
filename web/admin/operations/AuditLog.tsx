// The audit log of sensitive administrative actions, at the top of the
// security section: filtered, paged by 50, searched within the page.

import { useEffect, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { LabelledSelect } from "../common/LabelledSelect";
import { AUDIT_PAGE, AUDIT_SEVERITIES, auditAge, auditMatches, auditPath, HISTORY_WINDOWS, windowChoice, windowDays, type AuditEvent } from "./operations";
import { auditTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { readUnlessGone } from "../../shell/readUnlessGone";

const ICONS: Record<string, string> = { critical: "⛔", warning: "⚠️", info: "ℹ️" };

interface Read {
  path: string;
  events: AuditEvent[];
  total: number;
  failed: boolean;
}

export default function AuditLog({ service }: { service: AdminService }) {
  const [days, setDays] = useState<number | null>(30);
  const [severity, setSeverity] = useState("all");
  const [eventType, setEventType] = useState("");
  const [page, setPage] = useState(0);
  const [search, setSearch] = useState("");
  const [types, setTypes] = useState<string[]>([]);
  const [read, setRead] = useState<Read | null>(null);
  // A filter changed: the list starts again at its first page.
  const refilter = (change: () => void) => {
    change();
    setPage(0);
  };
  const openUser = useAdminNav();
  const path = auditPath(days, severity, eventType, page);

  useEffect(() => {
    service.auditEventTypes().then(
      (reply) => setTypes(reply.event_types ?? []),
      (error: unknown) => pageLogger.warn("[AdminAudit] event types failed:", error),
    );
  }, [service]);

  useEffect(() => {
    return readUnlessGone(
      service.audit(path),
      "[AdminAudit] read failed:",
      (reply) => setRead({ path, events: reply.events ?? [], total: reply.total ?? 0, failed: false }),
      () => setRead({ path, events: [], total: 0, failed: true }),
    );
  }, [service, path]);

  const loading = read?.path !== path;
  const total = read?.total ?? 0;
  const pages = Math.max(1, Math.ceil(total / AUDIT_PAGE));
  const rows = (read?.events ?? []).filter((event) => auditMatches(event, search));
  const userLink = (id: string | number, label: string) => (
    <button type="button" className="admin-link-button" onClick={() => openUser(id)}>
      {label}
    </button>
  );
  const who = (event: AuditEvent) => {
    const id = event.actor_user_id;
    if (event.actor_email || (id !== null && id !== undefined)) {
      const label = event.actor_email || String(id);
      return id !== null && id !== undefined ? userLink(id, label) : label;
    }
    return event.actor_role || texts.system;
  };
  const target = (event: AuditEvent) => {
    const id = event.target_id;
    if (event.target_type === "user" && id !== null && id !== undefined) return userLink(id, event.target_label || String(id));
    if (event.target_label) return `${event.target_label} (${event.target_type ?? ""})`;
    return "—";
  };

  return (
    <section className="admin-card admin-audit">
      <div className="admin-toolbar">
        <h2>{texts.heading}</h2>
        {total > 0 ? <span className="admin-badge">{texts.events(total)}</span> : null}
      </div>
      <p className="admin-muted">{texts.subtitle}</p>
      <div className="admin-toolbar">
        <LabelledSelect label={texts.window} value={windowChoice(days)} choices={HISTORY_WINDOWS} small onChange={(value) => refilter(() => setDays(windowDays(value)))} />
        <LabelledSelect label={texts.severity} value={severity} choices={AUDIT_SEVERITIES} small onChange={(value) => refilter(() => setSeverity(value))} />
        <LabelledSelect
          label={texts.type}
          value={eventType}
          any={texts.allTypes}
          choices={types.map((type) => [type, type] as const)}
          small
          onChange={(value) => refilter(() => setEventType(value))}
        />
        <label>
          {texts.search} <input className="admin-input" placeholder={texts.searchPlaceholder} value={search} onChange={(event) => setSearch(event.target.value)} />
        </label>
      </div>
      {read?.failed && !loading ? (
        <div className="admin-error" role="alert">
          <p>{texts.failed}</p>
          <p>{texts.failedHint}</p>
        </div>
      ) : (
        <DataTable
          columns={texts.columns}
          rows={rows}
          loading={loading}
          loadingText={texts.loading}
          empty={texts.empty}
          pager={{ page, pages, label: texts.pager(page + 1, pages, total), previous: texts.previous, next: texts.next, onPage: setPage }}
        >
          {(event) => {
            const at = Date.parse(event.occurred_at);
            const level = event.severity ?? "info";
            return (
              <tr key={String(event.id)}>
                <td title={Number.isNaN(at) ? undefined : formatDateTime(at)}>
                  <span aria-hidden="true">{ICONS[level] ?? ICONS.info}</span> {auditAge(event.occurred_at)}
                </td>
                <td>{who(event)}</td>
                <td>
                  <code>{event.event_type}</code>
                </td>
                <td>{target(event)}</td>
                <td>{event.ip_address || "—"}</td>
                <td>{texts.severityShort[level] ?? "info"}</td>
              </tr>
            );
          }}
        </DataTable>
      )}
    </section>
  );
}
