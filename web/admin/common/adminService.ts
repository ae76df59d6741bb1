// The back office's calls to the backend. The account calls (the data
// layer's admin users service) check the session first; the others go
// straight through the REST client.

import { adminUsersService as users } from "../../data";
import { API_BASE_URL, backendApi } from "../../shell/backend";
import { getSessionToken } from "../../shell/session";
import type { ActiveRecording, InFlightUpload, StaleSession } from "../operations/liveSessions";
import { segment } from "../operations/liveSessions";
import type { RecentTranscription } from "../operations/activity";
import { tracePath, type AudioOverview, type AudioTrace, type RecoveryQueue } from "../operations/audioOps";
import type { IncidentsReply } from "../operations/incidents";
import type { AdminMeetingRow } from "../operations/allMeetings";
import type { AuditEvent, LogsReply, OrphanedFile, OrphanSession, ProvidersReply } from "../operations/operations";
import type { OverviewStats } from "../operations/overview";
import type { AdvancedStats, ExportedUser, OnboardingRecipient, TimeSeries } from "../operations/statistics";
import type { UsersPage } from "../users/users";

export interface QueueStatus {
  size?: number;
  oldest_task?: string;
  queue_files?: { meeting_id?: string; user_id?: string; file_name?: string; created_at?: string }[];
}

export interface SystemHealth {
  // "healthy", "warning" or "critical".
  status?: string;
  score?: number;
  issues?: string[];
}

export interface ActiveRecordingsReply {
  active_recordings?: ActiveRecording[];
  error?: unknown;
  error_message?: string;
}

// A file the backend makes, read straight from its address (not through the
// REST client) with the session's bearer in the header. A reply that is not
// a success fails with "HTTP {status}: {the first 200 characters}".
async function backendFile(path: string): Promise<Blob> {
  const token = getSessionToken();
  const reply = await fetch(`${API_BASE_URL}${path}`, { headers: token ? { Authorization: `Bearer ${token}` } : {} });
  if (!reply.ok) {
    const body = await reply.text().catch(() => "");
    throw new Error(`HTTP ${reply.status}: ${body.slice(0, 200)}`);
  }
  return reply.blob();
}

// The removal of an orphaned audio file carries a JSON body on a DELETE, so
// it goes straight to the backend (not through the REST client), with the
// session's bearer (an empty Authorization without a session). A reply that
// is not a success fails with its detail, else "HTTP {status}".
async function deleteOrphanedAudio(filePath: string): Promise<{ filename?: string; size_mb?: number }> {
  const token = getSessionToken();
  const reply = await fetch(`${API_BASE_URL}/admin/storage/orphaned-audio`, {
    method: "DELETE",
    headers: { "Content-Type": "application/json", Authorization: token ? `Bearer ${token}` : "" },
    body: JSON.stringify({ file_path: filePath, confirm: true }),
  });
  const body: unknown = await reply.json().catch(() => null);
  if (!reply.ok) {
    const detail = typeof body === "object" && body !== null && "detail" in body && typeof body.detail === "string" ? body.detail : null;
    throw new Error(detail ?? `HTTP ${reply.status}`);
  }
  return typeof body === "object" && body !== null ? body : {};
}

export const adminService = {
  usersPage: (page: number, limit: number, search?: string, sortBy?: string, sortOrder?: string) => users.getAdminUsers(page, limit, search, sortBy, sortOrder) as Promise<UsersPage>,
  stats: () => users.getAdminStats() as Promise<OverviewStats>,
  advancedStats: () => backendApi.get<{ registrations?: { by_day?: { date: string; count: number }[] }; meetings?: { by_day?: { date: string; count: number }[] } }>("/admin/statistics/advanced"),
  statistics: () => backendApi.get<AdvancedStats>("/admin/statistics/advanced"),
  timeSeries: (metric: string, days: number) => backendApi.get<TimeSeries>(`/admin/statistics/timeseries?days=${days}&metric=${encodeURIComponent(metric)}`),
  onboardingRecipients: (status: string) => backendApi.get<{ users?: OnboardingRecipient[] }>(`/admin/statistics/onboarding-recipients?dimension=status&key=${encodeURIComponent(status)}`),
  exportUsers: () => backendApi.get<{ users?: ExportedUser[] }>("/admin/users/export-full"),
  activityExport: () => backendFile("/admin/statistics/activity-export.csv"),
  history: () => backendApi.get<{ transcriptions?: RecentTranscription[] }>("/admin/queue/history?limit=50"),
  retryTranscription: (id: string | number, provider: string) =>
    provider === ""
      ? backendApi.post<{ message?: string; provider?: string }>(`/admin/transcriptions/${segment(id)}/retry`)
      : backendApi.post<{ message?: string; provider?: string }>(`/admin/transcriptions/${segment(id)}/retry`, { provider }),
  retryAll: () => backendApi.post<{ message?: string; retried?: number }>("/admin/transcriptions/retry-all"),
  cleanupAudio: () => backendApi.post<{ message?: string }>("/admin/audio/cleanup-now"),
  meetings: (path: string) => backendApi.get<{ meetings?: AdminMeetingRow[]; total?: number }>(path),
  reprocessMeeting: (id: string | number) => backendApi.post(`/admin/meetings/${segment(id)}/reprocess`),
  deleteMeeting: (id: string | number) => backendApi.delete(`/admin/meetings/${segment(id)}`),
  logs: (path: string) => backendApi.get<LogsReply>(path),
  providersHealth: (minutes: number) => backendApi.get<ProvidersReply>(`/admin/transcription-providers/health?window_minutes=${minutes}`),
  orphanSessions: () => backendApi.get<{ orphans?: OrphanSession[]; total_size_mb?: number }>("/admin/uploads/chunked/orphans-deep?min_age_minutes=5&max_age_hours=48"),
  forceFinalize: (sessionId: string, userId: string | number) =>
    backendApi.post<{ status?: string; meeting_id?: string; error_detail?: string }>(`/admin/chunked/${segment(sessionId)}/force-finalize`, { user_id: userId }),
  orphanedAudio: (minAgeHours: number) => backendApi.get<{ orphaned?: OrphanedFile[]; total_size_mb?: number }>(`/admin/storage/orphaned-audio?min_age_hours=${minAgeHours}&limit=500`),
  restoreAudio: (filePath: string, userId: string | number, title: string) => backendApi.post("/admin/storage/orphaned-audio/restore", { file_path: filePath, user_id: userId, title }),
  deleteAudio: deleteOrphanedAudio,
  audit: (path: string) => backendApi.get<{ events?: AuditEvent[]; total?: number }>(path),
  auditEventTypes: () => backendApi.get<{ event_types?: string[] }>("/admin/audit/event-types"),
  monitoring: () => backendApi.get("/admin/monitoring/services"),
  clientIncidents: (path: string) => backendApi.get<IncidentsReply>(path),
  incidentEventTypes: () => backendApi.get<{ event_types?: { value: string; label?: string }[] }>("/admin/client-incidents/event-types"),
  audioOverview: (days: number) => backendApi.get<AudioOverview>(`/admin/audio/overview?days=${days}`),
  recoveryQueue: (hours: number) => backendApi.get<RecoveryQueue>(`/admin/audio/recovery-queue?hours=${hours}`),
  autoFinalizedCount: () => backendApi.get<{ total?: number }>("/admin/meetings/auto-finalized?limit=1&offset=0"),
  retryFinalize: (uploadSessionId: string, userId: string | number, title: string) =>
    backendApi.post<{ chunks_recovered?: number; total_size_mb?: number }>(`/admin/uploads/chunked/${segment(uploadSessionId)}/retry-finalize`, { user_id: userId, title }),
  audioTrace: (id: string) => backendApi.get<AudioTrace>(tracePath(id)),
  runHealth: (suite: "smoke" | "full") => backendApi.post(`/admin/health/run-tests?suite=${suite}`),
  runUnitTests: () => backendApi.post("/admin/health/run-unit-tests"),
  createUser: (record: Record<string, unknown>) => users.createAdminUser(record) as Promise<{ user?: { id?: string | number } }>,
  uploadPicture: (id: string | number, file: Blob) => users.uploadAdminUserPicture(id, file),
  toggleUser: (id: string | number) => users.toggleAdminUserStatus(id),
  deleteUser: (id: string | number) => users.deleteAdminUser(id),
  userDetails: (id: string | number) => users.getAdminUserDetails(id) as Promise<Record<string, unknown>>,
  usageStats: (id: string | number) => backendApi.get<Record<string, unknown>>(`/admin/users/${segment(id)}/usage-stats`),
  saveNotes: (id: string | number, notes: string | null) => backendApi.patch(`/admin/users/${segment(id)}/admin-notes`, { admin_notes: notes }),
  setProvider: (id: string | number, provider: string) => backendApi.put(`/admin/users/${segment(id)}/transcription-provider`, { provider }),
  assignWords: (words: string[], userIds: (string | number)[]) => backendApi.post<{ message?: string; updated_count?: number }>("/admin/word-boost-assign", { words, user_ids: userIds }),
  organizations: () => backendApi.get("/api/organizations"),
  startNotionSync: () => backendApi.post<{ run_id?: string }>("/admin/users/sync-notion", {}),
  notionRun: (runId: string) => backendApi.get<Record<string, unknown>>(`/admin/users/sync-notion/${segment(runId)}`),

  queueStatus: () => backendApi.get<{ queue_status?: QueueStatus }>("/admin/queue/status"),
  systemHealth: () => backendApi.get<{ health?: SystemHealth }>("/admin/system/health"),
  clearQueue: () => backendApi.post("/admin/queue/clear?confirm=true"),
  activeRecordings: () => backendApi.get<ActiveRecordingsReply>("/admin/recordings/active"),
  forceStop: (userId: string | number) => backendApi.delete(`/admin/recordings/${segment(userId)}/force-stop`),
  purgeStale: () => backendApi.post("/admin/recordings/purge-stale", {}),
  staleSessions: (minutes: number) => backendApi.get<{ stale_sessions?: StaleSession[] }>(`/admin/recordings/stale?min_idle_seconds=${minutes * 60}`),
  deleteSession: (sessionId: string) => backendApi.delete(`/admin/recordings/session/${segment(sessionId)}`),
  inFlightUploads: () => backendApi.get<{ sessions?: InFlightUpload[] }>("/admin/uploads/chunked/in-flight"),
  purgeUpload: (userId: string | number, uploadId: string) => backendApi.delete(`/admin/uploads/chunked/session/${segment(userId)}/${segment(uploadId)}`),
};

export type AdminService = typeof adminService;
