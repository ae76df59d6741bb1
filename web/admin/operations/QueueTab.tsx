// The backend's transcription queue and its health score.

import { useEffect, useState } from "react";

import { AskDialog } from "../../ui/AskDialog";
import { DataTable } from "../common/DataTable";
import { backendDateText } from "./liveSessions";
import { queueTexts as texts } from "./texts";
import type { QueueData } from "./useQueueData";

const HEALTH: Record<string, [string, string]> = {
  healthy: [texts.healthy, "admin-badge admin-badge--green"],
  warning: [texts.warning, "admin-badge admin-badge--amber"],
  critical: [texts.critical, "admin-badge admin-badge--red"],
};

const short = (id: string | undefined) => `${(id ?? "").slice(0, 8)}...`;

export default function QueueTab({ queue }: { queue: QueueData }) {
  const [asking, setAsking] = useState(false);
  const [clearing, setClearing] = useState(false);
  const { refreshQueue } = queue;
  useEffect(() => {
    void refreshQueue();
  }, [refreshQueue]);

  const size = queue.status?.size ?? 0;
  const files = queue.status?.queue_files ?? [];
  const health = queue.health;
  const [label, badge] = HEALTH[health?.status ?? ""] ?? [texts.unknown, "admin-badge admin-badge--grey"];

  const clear = async () => {
    setClearing(true);
    await queue.clearQueue();
    setClearing(false);
    setAsking(false);
  };

  return (
    <section className="admin-queue">
      <div className="admin-toolbar">
        <button type="button" className="admin-button" onClick={() => void refreshQueue()} disabled={queue.queueLoading}>
          {queue.queueLoading ? <span className="admin-spinner admin-spinner--small" aria-hidden="true" /> : null} {texts.refresh}
        </button>
        {size > 0 ? (
          <button type="button" className="admin-button admin-button--danger" onClick={() => setAsking(true)}>
            {texts.clear}
          </button>
        ) : null}
      </div>
      <div className="admin-figures">
        <div className="admin-card">
          <h2>{texts.healthTitle}</h2>
          {health === null ? (
            <span className="admin-spinner" role="status" aria-label={texts.healthTitle} />
          ) : (
            <>
              <span className={badge}>{label}</span> <strong>{`${health.score ?? 0}%`}</strong>
              {(health.issues ?? []).length > 0 ? (
                <>
                  <p>{texts.issues}</p>
                  <ul>
                    {(health.issues ?? []).map((issue) => (
                      <li key={issue}>{issue}</li>
                    ))}
                  </ul>
                </>
              ) : null}
            </>
          )}
        </div>
        <div className="admin-card">
          <h2>{texts.queueTitle}</h2>
          <p className="admin-figure__value">{size}</p>
          <p className="admin-muted">{texts.waitingTasks}</p>
          {queue.status?.oldest_task ? <p className="admin-muted">{texts.oldest + backendDateText(queue.status.oldest_task)}</p> : null}
        </div>
      </div>
      {files.length > 0 ? (
        <div className="admin-card">
          <h2>{texts.filesTitle}</h2>
          <DataTable columns={texts.columns} scoped rows={files} empty={null} wrap={false}>
            {(file, index) => (
              <tr key={`${file.meeting_id ?? ""}-${index}`}>
                <td>{short(file.meeting_id)}</td>
                <td>{short(file.user_id)}</td>
                <td>{file.file_name}</td>
                <td>{backendDateText(file.created_at)}</td>
              </tr>
            )}
          </DataTable>
        </div>
      ) : null}
      {queue.status && size === 0 ? (
        <div className="admin-card">
          <h2>{texts.emptyTitle}</h2>
          <p>{texts.emptyText}</p>
        </div>
      ) : null}
      <AskDialog open={asking} title={texts.clearQuestion} yesLabel={texts.yes} noLabel={texts.no} busy={clearing} onYes={() => void clear()} onNo={() => setAsking(false)} />
    </section>
  );
}
