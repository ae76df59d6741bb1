// The cross-system trace of a recording session: where its id appears in
// Redis, on disk, in the upload errors, the meetings and the clients'
// incident reports. Opened with an id, it searches at once.

import { useCallback, useEffect, useId, useState, type ReactNode, type SyntheticEvent } from "react";

import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime } from "../../ui/format";
import type { AdminService } from "../common/adminService";
import { AdminModal, CloseButtonRow } from "../../ui/AskDialog";
import { traceDuration, traceIsEmpty, traceKeys, traceStatusTone, type AudioTrace } from "./audioOps";
import { DataTable } from "../common/DataTable";
import { traceTexts as texts } from "./texts";
import { refusalText } from "../users/users";
import { AlertText } from "../../ui/AlertText";

const when = (value: string | undefined): string => {
  const at = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(at) ? "—" : formatDateTime(at);
};

// A part of the trace, under its title; none when the trace found nothing there.
function TraceSection({ title, count, children }: { title: string; count: number; children: ReactNode }) {
  if (count === 0) return null;
  return (
    <section>
      <h3 className="admin-card__title">{title}</h3>
      {children}
    </section>
  );
}

// A part of the trace that is a list, a line an entry.
function TraceList<Entry>({ title, entries, keyOf, children }: { title: string; entries: readonly Entry[]; keyOf: (entry: Entry) => string; children: (entry: Entry) => ReactNode }) {
  return (
    <TraceSection title={title} count={entries.length}>
      <ul className="admin-plain-list">
        {entries.map((entry, index) => (
          <li key={`${keyOf(entry)}-${index}`}>{children(entry)}</li>
        ))}
      </ul>
    </TraceSection>
  );
}

function TraceResult({ trace }: { trace: AudioTrace }) {
  if (traceIsEmpty(trace)) {
    return (
      <div className="admin-card admin-card--muted">
        <p className="admin-card__title">{texts.nothing}</p>
        <p>{texts.nothingHint}</p>
      </div>
    );
  }
  const disk = trace.chunked_disk ?? [];
  const errors = trace.chunked_upload_errors ?? [];
  const meetings = trace.meetings ?? [];
  const incidents = trace.client_incidents ?? [];
  const keys = trace.redis?.keys_found ?? [];
  return (
    <div className="admin-trace">
      <dl className="admin-counters">
        {[disk, errors, meetings, incidents].map((list, index) => (
          <div key={texts.counters[index]}>
            <dt>{texts.counters[index]}</dt>
            <dd>{list.length}</dd>
          </div>
        ))}
      </dl>
      <TraceList title={texts.disk} entries={disk} keyOf={(entry) => entry.session_id ?? ""}>
        {(entry) => (
          <>
            <code title={entry.session_id}>{(entry.session_id ?? "").slice(0, 12)}…</code> {texts.chunks(entry.chunk_count ?? 0)}{" "}
            {entry.lock_present ? <span className="admin-badge admin-badge--amber">lock</span> : null}
          </>
        )}
      </TraceList>
      <TraceSection title={texts.errors} count={errors.length}>
        <DataTable columns={texts.errorColumns} rows={errors} empty={null} wrap={false}>
          {(entry, index) => (
            <tr key={`${String(entry.id ?? "")}-${index}`}>
              <td>{when(entry.created_at)}</td>
              <td>{entry.error_stage ?? "—"}</td>
              <td>{entry.status_code ?? "—"}</td>
              <td title={entry.reason_detail || undefined}>{entry.reason ?? "—"}</td>
            </tr>
          )}
        </DataTable>
      </TraceSection>
      <TraceList title={texts.meetings} entries={meetings} keyOf={(meeting) => String(meeting.id ?? "")}>
        {(meeting) => (
          <>
            <strong>{meeting.title ?? "—"}</strong> <span className={`admin-badge admin-badge--${traceStatusTone(meeting.transcript_status)}`}>{meeting.transcript_status ?? "—"}</span>{" "}
            {when(meeting.created_at)} · {traceDuration(meeting.audio_duration)}
            {meeting.auto_finalized ? <span className="admin-badge"> auto-finalized</span> : null} <code>{String(meeting.id ?? "").slice(0, 8)}</code>
          </>
        )}
      </TraceList>
      <TraceList title={texts.incidents} entries={incidents} keyOf={(incident) => String(incident.id ?? "")}>
        {(incident) => (
          <>
            <code>{incident.event_type ?? "—"}</code> {when(incident.created_at)}
          </>
        )}
      </TraceList>
      <TraceSection title={texts.keys(keys.length)} count={keys.length}>
        <pre className="admin-pre">{traceKeys(keys).join("\n")}</pre>
      </TraceSection>
    </div>
  );
}

export function AudioTraceDialog({ service, openedWith, onClose }: { service: AdminService; openedWith: string | null; onClose: () => void }) {
  const [id, setId] = useState("");
  const [trace, setTrace] = useState<AudioTrace | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const fieldId = useId();

  const search = useCallback(
    async (wanted: string) => {
      const value = wanted.trim();
      setTrace(null);
      if (value === "") {
        setFailure(texts.required);
        return;
      }
      setFailure(null);
      setSearching(true);
      try {
        setTrace(await service.audioTrace(value));
      } catch (error) {
        pageLogger.warn("[AdminAudioTrace] read failed:", error);
        setFailure(refusalText(error, texts.failed, "message-first"));
      } finally {
        setSearching(false);
      }
    },
    [service],
  );

  // Opened with an id: the field holds it and the search runs at once.
  useEffect(() => {
    if (openedWith === null) return;
    void Promise.resolve().then(() => {
      setId(openedWith);
      return search(openedWith);
    });
  }, [openedWith, search]);

  const close = () => {
    setTrace(null);
    setFailure(null);
    onClose();
  };
  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    void search(id);
  };
  return (
    <AdminModal open={openedWith !== null} title={texts.title} onClose={close} wide>
      <p className="admin-muted">{texts.intro}</p>
      <form className="admin-toolbar" onSubmit={submit}>
        <label htmlFor={fieldId} className="admin-sr-only">
          {texts.field}
        </label>
        <input id={fieldId} className="admin-input" placeholder={texts.placeholder} value={id} onChange={(event) => setId(event.target.value)} />
        <button type="submit" className="admin-button admin-button--primary" disabled={searching}>
          {texts.search}
        </button>
      </form>
      <AlertText className="admin-error" text={failure} />
      {trace ? <TraceResult trace={trace} /> : null}
      <CloseButtonRow label={texts.close} onClose={close} />
    </AdminModal>
  );
}
