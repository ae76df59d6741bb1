// The incident reports the clients send, as the incidents tab filters and
// shows them.

export interface ClientIncident {
  id: string | number;
  created_at?: string;
  user_id?: string | number | null;
  user_full_name?: string | null;
  user_email?: string | null;
  event_type?: string;
  severity?: string;
  recording_uuid?: string | null;
  recording_session_id?: string | null;
  details?: Record<string, unknown> | null;
}

export interface IncidentsReply {
  total?: number;
  severity_breakdown?: { severity: string; count: number }[];
  event_breakdown?: { event_type: string; count: number }[];
  top_users?: { user_id?: string | number | null; full_name?: string | null; email?: string | null; incidents?: number }[];
  items?: ClientIncident[];
}

export const INCIDENT_LIMIT = 200;
export const INCIDENT_WINDOWS = [
  [1, "24h"],
  [7, "7 jours"],
  [30, "30 jours"],
  [90, "90 jours"],
] as const;
export const INCIDENT_SEVERITIES = [
  ["", "Toutes"],
  ["critical", "Critiques"],
  ["warning", "Avertissements"],
  ["info", "Info"],
] as const;

export function incidentsPath(days: number, eventType: string, severity: string): string {
  const query = new URLSearchParams({ days: String(days), limit: String(INCIDENT_LIMIT) });
  if (eventType !== "") query.set("event_type", eventType);
  if (severity !== "") query.set("severity", severity);
  return `/admin/client-incidents?${query.toString()}`;
}

export const severityCount = (reply: IncidentsReply | null, severity: string): number => reply?.severity_breakdown?.find((entry) => entry.severity === severity)?.count ?? 0;

export const severityTone = (severity: string | undefined): "red" | "amber" | "grey" => (severity === "critical" ? "red" : severity === "warning" ? "amber" : "grey");

const text = (value: string | number | null | undefined): string => (value === null || value === undefined ? "" : String(value));

// The second line of the user cell: the e-mail, else the id's first 8
// characters, else "—".
export function incidentContact(item: ClientIncident): string {
  return text(item.user_email) || text(item.user_id).slice(0, 8) || "—";
}

// The recording an incident names: its uuid, else its session id.
export const incidentRecording = (item: ClientIncident): string => text(item.recording_uuid) || text(item.recording_session_id);

export function incidentDetails(details: Record<string, unknown> | null | undefined): string {
  return details && typeof details === "object" && Object.keys(details).length > 0 ? JSON.stringify(details) : "—";
}

// A click on a type filters on it; on the type already chosen, clears it.
export const toggledType = (current: string, clicked: string): string => (current === clicked ? "" : clicked);
