// What the shell loads for the queue and live-recordings views: the queue
// status, the system health and the active recordings, with their
// refreshes, the queue clearing and the forced stop.

import { useCallback, useState } from "react";

import { pageLogger } from "../../shell/pageLogger";
import type { ActiveRecording } from "./liveSessions";
import type { AdminService, QueueStatus, SystemHealth } from "../common/adminService";
import { shellTexts } from "../common/texts";
import { queueTexts } from "./texts";
import { refusalText } from "../users/users";

interface Notify {
  showSuccessPopup: (title: string, description?: string) => void;
  showErrorPopup: (title: string, description?: string) => void;
}

export interface QueueData {
  status: QueueStatus | null;
  health: SystemHealth | null;
  queueLoading: boolean;
  refreshQueue: () => Promise<void>;
  clearQueue: () => Promise<void>;
  recordings: ActiveRecording[];
  recordingsError: string | null;
  recordingsLoading: boolean;
  refreshRecordings: () => Promise<void>;
  forceStop: (userId: string | number) => Promise<boolean>;
}

export function useQueueData(service: AdminService, notify: Notify): QueueData {
  const [status, setStatus] = useState<QueueStatus | null>(null);
  const [health, setHealth] = useState<SystemHealth | null>(null);
  const [queueLoading, setQueueLoading] = useState(false);
  const [recordings, setRecordings] = useState<ActiveRecording[]>([]);
  const [recordingsError, setRecordingsError] = useState<string | null>(null);
  const [recordingsLoading, setRecordingsLoading] = useState(false);

  const refreshQueue = useCallback(async () => {
    setQueueLoading(true);
    const [queueReply, healthReply] = await Promise.allSettled([service.queueStatus(), service.systemHealth()]);
    if (queueReply.status === "fulfilled") setStatus(queueReply.value.queue_status ?? {});
    else pageLogger.error("[AdminQueue] status failed:", queueReply.reason);
    if (healthReply.status === "fulfilled") setHealth(healthReply.value.health ?? {});
    else pageLogger.error("[AdminQueue] health failed:", healthReply.reason);
    setQueueLoading(false);
  }, [service]);

  const clearQueue = useCallback(async () => {
    try {
      await service.clearQueue();
      await refreshQueue();
      notify.showSuccessPopup(shellTexts.success, queueTexts.cleared);
    } catch (error) {
      pageLogger.error("[AdminQueue] clear failed:", error);
      notify.showErrorPopup(shellTexts.error, refusalText(error, queueTexts.clearFailed, "message-first"));
    }
  }, [service, refreshQueue, notify]);

  const refreshRecordings = useCallback(async () => {
    setRecordingsLoading(true);
    try {
      const reply = await service.activeRecordings();
      setRecordings(reply.active_recordings ?? []);
      setRecordingsError(reply.error && typeof reply.error_message === "string" ? reply.error_message : null);
    } catch (error) {
      pageLogger.error("[AdminRecordings] active failed:", error);
      setRecordings([]);
      setRecordingsError(queueTexts.activeFailed);
    } finally {
      setRecordingsLoading(false);
    }
  }, [service]);

  const forceStop = useCallback(
    async (userId: string | number) => {
      try {
        await service.forceStop(userId);
        return true;
      } catch (error) {
        pageLogger.error("[AdminRecordings] force stop failed:", error);
        return false;
      }
    },
    [service],
  );

  return { status, health, queueLoading, refreshQueue, clearQueue, recordings, recordingsError, recordingsLoading, refreshRecordings, forceStop };
}
