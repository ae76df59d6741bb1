// The backend's services as the monitoring tab shows them.

export interface MonitoredService {
  service: string;
  status?: string;
  response_time_ms?: number;
  message?: string;
  timestamp?: string;
}

export interface Monitoring {
  timestamp?: string;
  overall_status?: string;
  overall_score?: number;
  total_check_time_ms?: number;
  summary?: { healthy?: number; warning?: number; error?: number; total?: number };
  services?: MonitoredService[];
}

export type Tone = "green" | "amber" | "red" | "grey";

const STATUSES: Record<string, { label: string; tone: Tone }> = {
  healthy: { label: "Sain", tone: "green" },
  warning: { label: "Avertissement", tone: "amber" },
  error: { label: "Erreur", tone: "red" },
};

export const monitoringStatus = (status: string | undefined): { label: string; tone: Tone } => STATUSES[status ?? ""] ?? { label: "Inconnu", tone: "grey" };

// A response time: green under 100 ms, amber under 500 ms, red from 500 ms.
export const responseTone = (ms: number): Tone => (ms < 100 ? "green" : ms < 500 ? "amber" : "red");

// The reply's `monitoring`, when it is an object.
export function monitoringOf(reply: unknown): Monitoring | null {
  const value = typeof reply === "object" && reply !== null ? (reply as { monitoring?: unknown }).monitoring : undefined;
  return typeof value === "object" && value !== null ? value : null;
}
