// The incident reports the clients send for silent losses: filtered by
// period, type and severity, with the breakdowns and the users most hit.
// Every text of a report is the backend's and is shown as text.

import { useCallback, useEffect, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { incidentContact, incidentDetails, incidentRecording, incidentsPath, INCIDENT_SEVERITIES, INCIDENT_WINDOWS, severityCount, severityTone, toggledType, type IncidentsReply } from "./incidents";
import { incidentsTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { LabelledSelect } from "../common/LabelledSelect";
import { usePanelRead } from "../common/usePanelRead";
import { AlertText } from "../../ui/AlertText";

const when = (value: string | undefined): string => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "—" : formatDateTime(at);
};

export default function ClientIncidentsTab({ service }: { service: AdminService }) {
  const [days, setDays] = useState(7);
  const [eventType, setEventType] = useState("");
  const [severity, setSeverity] = useState("");
  const [types, setTypes] = useState<{ value: string; label?: string }[]>([]);
  const openUser = useAdminNav();
  const path = incidentsPath(days, eventType, severity);

  useEffect(() => {
    service.incidentEventTypes().then(
      (answer) => setTypes(answer.event_types ?? []),
      (error: unknown) => pageLogger.warn(texts.typesFailed, error),
    );
  }, [service]);

  const load = useCallback(() => service.clientIncidents(path), [service, path]);
  const { reply, failure, read } = usePanelRead<IncidentsReply>(load, { log: "[AdminIncidents] read failed:", text: texts.loadFailed, order: "message-first" });

  const labelOf = (type: string) => types.find((entry) => entry.value === type)?.label || type;
  // The types the backend lists, and the one chosen when it lists it no more.
  const typeChoices = types.map((type) => [type.value, type.label || type.value] as const);
  if (eventType !== "" && !types.some((type) => type.value === eventType)) typeChoices.push([eventType, eventType]);
  const items = reply?.items ?? [];
  const critical = severityCount(reply, "critical");
  const warnings = severityCount(reply, "warning");
  return (
    <section className="admin-incidents admin-tight">
      <div className="admin-toolbar">
        <h2 className="admin-subheading">{texts.heading}</h2>
        <button type="button" className="admin-button" onClick={() => void read()}>
          {texts.refresh}
        </button>
      </div>
      <p className="admin-muted">{texts.subtitle}</p>
      <div className="admin-toolbar">
        <LabelledSelect label={texts.window} value={days} choices={INCIDENT_WINDOWS} small onChange={(value) => setDays(Number(value))} />
        <LabelledSelect label={texts.type} value={eventType} any={texts.allTypes} choices={typeChoices} small onChange={setEventType} />
        <LabelledSelect label={texts.severity} value={severity} choices={INCIDENT_SEVERITIES} small onChange={(value) => setSeverity(value)} />
        {eventType !== "" || severity !== "" ? (
          <button
            type="button"
            className="admin-button"
            onClick={() => {
              setEventType("");
              setSeverity("");
            }}
          >
            {texts.reset}
          </button>
        ) : null}
      </div>
      <AlertText className="admin-error" text={failure} />
      <div className="admin-figures">
        <div className="admin-card">
          <p className="admin-figure__label">{texts.total(days)}</p>
          <p className="admin-figure__value">{reply?.total ?? 0}</p>
          <p className="admin-muted">{texts.totalHint}</p>
        </div>
        <div className={critical > 0 ? "admin-card admin-figure--danger" : "admin-card"}>
          <p className="admin-figure__label">{texts.critical(days)}</p>
          <p className="admin-figure__value">{critical}</p>
          <p className="admin-muted">{texts.criticalHint}</p>
        </div>
        <div className={warnings > 0 ? "admin-card admin-figure--warning" : "admin-card"}>
          <p className="admin-figure__label">{texts.warnings(days)}</p>
          <p className="admin-figure__value">{warnings}</p>
          <p className="admin-muted">{texts.warningsHint}</p>
        </div>
      </div>
      <div className="admin-figures">
        <div className="admin-card">
          <h3 className="admin-card__title">{texts.byType}</h3>
          <div className="admin-toolbar">
            {(reply?.event_breakdown ?? []).map((entry) => (
              <button
                key={entry.event_type}
                type="button"
                className={entry.event_type === eventType ? "admin-tab admin-tab--active" : "admin-tab"}
                aria-pressed={entry.event_type === eventType}
                onClick={() => setEventType((was) => toggledType(was, entry.event_type))}
              >
                {labelOf(entry.event_type)} <span className="admin-badge">{entry.count}</span>
              </button>
            ))}
          </div>
        </div>
        <div className="admin-card">
          <h3 className="admin-card__title">{texts.topUsers}</h3>
          <ul className="admin-plain-list">
            {(reply?.top_users ?? []).map((user, index) => (
              <li key={`${String(user.user_id ?? "")}-${index}`}>
                <strong>{user.full_name || texts.anonymous}</strong> <span className="admin-muted">{user.email || String(user.user_id ?? "")}</span> {texts.userIncidents(user.incidents ?? 0)}
              </li>
            ))}
          </ul>
        </div>
      </div>
      <div className="admin-card">
        <h3 className="admin-card__title">{texts.list(items.length, reply?.total ?? 0)}</h3>
        <DataTable columns={texts.columns} rows={items} empty={failure ? null : texts.empty}>
          {(item) => {
            const recording = incidentRecording(item);
            const userId = item.user_id;
            return (
              <tr key={String(item.id)}>
                <td>{when(item.created_at)}</td>
                <td>
                  {userId !== null && userId !== undefined && item.user_full_name ? (
                    <button type="button" className="admin-link-button" onClick={() => openUser(userId)}>
                      {item.user_full_name}
                    </button>
                  ) : (
                    <span>{item.user_full_name || "—"}</span>
                  )}
                  <br />
                  <span className="admin-muted">{incidentContact(item)}</span>
                </td>
                <td>
                  <code>{labelOf(item.event_type ?? "")}</code>
                </td>
                <td>
                  <span className={`admin-badge admin-badge--${severityTone(item.severity)}`}>{item.severity ?? "—"}</span>
                </td>
                <td title={recording || undefined}>{recording ? recording.slice(0, 8) : "—"}</td>
                <td>
                  <code className="admin-code-cell">{incidentDetails(item.details)}</code>
                </td>
              </tr>
            );
          }}
        </DataTable>
      </div>
    </section>
  );
}
