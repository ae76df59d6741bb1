// The all-meetings tab: every meeting of the platform, filtered and paged,
// with the reprocessing and the deletion of one, and the CSV of the page.

import { useCallback, useEffect, useState } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { isSaveCancelled, saveFile } from "../../shell/fileSave";
import { pageLogger } from "../../shell/pageLogger";
import type { AdminService } from "../common/adminService";
import { DataTable } from "../common/DataTable";
import { LabelledSelect } from "../common/LabelledSelect";
import {
  INITIAL_FILTERS,
  meetingCreated,
  meetingDuration,
  meetingsCsv,
  meetingsPath,
  MEETINGS_SEARCH_DELAY_MS,
  pageCount,
  SORTS,
  SUMMARY_FILTERS,
  TRANSCRIPT_FILTERS,
  type AdminMeetingRow,
  type MeetingFilters,
} from "./allMeetings";
import { AskDialog } from "../../ui/AskDialog";
import { HISTORY_WINDOWS, windowChoice, windowDays } from "./operations";
import { fileDay } from "./statistics";
import { shellTexts } from "../common/texts";
import { allMeetingsTexts as texts } from "./texts";
import { useAdminNav } from "../useAdminNav";
import { UserLink } from "../common/UserLink";
import { readUnlessGone } from "../../shell/readUnlessGone";

// The status filters' choices: "all", then each status by its label.
const TRANSCRIPT_CHOICES = [["all", texts.allTranscripts], ...TRANSCRIPT_FILTERS.map((status) => [status, texts.statuses[status] ?? status] as const)] as const;
const SUMMARY_CHOICES = [["all", texts.allSummaries], ...SUMMARY_FILTERS.map((status) => [status, texts.summaryStatuses[status] ?? status] as const)] as const;

interface Page {
  path: string;
  rows: AdminMeetingRow[];
  total: number;
  failed: boolean;
}

type Asking = { action: "reprocess" | "delete"; row: AdminMeetingRow } | null;

export default function AllMeetingsTab({ service }: { service: AdminService }) {
  const [filters, setFilters] = useState<MeetingFilters>(INITIAL_FILTERS);
  const [typed, setTyped] = useState("");
  const [page, setPage] = useState(0);
  const [read, setRead] = useState<Page | null>(null);
  const [reads, setReads] = useState(0);
  const [busy, setBusy] = useState<string | null>(null);
  const [asking, setAsking] = useState<Asking>(null);
  const notify = useNotification();
  const openUser = useAdminNav();
  const path = meetingsPath(filters, page);

  // The search applies 350 ms after the last keystroke, from the first page.
  useEffect(() => {
    const timer = setTimeout(() => {
      setFilters((was) => (was.search === typed ? was : { ...was, search: typed }));
      setPage((was) => (filters.search === typed ? was : 0));
    }, MEETINGS_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed, filters.search]);

  useEffect(() => {
    return readUnlessGone(
      service.meetings(path),
      "[AdminMeetings] list failed:",
      (reply) => setRead({ path, rows: reply.meetings ?? [], total: reply.total ?? 0, failed: false }),
      () => setRead((was) => ({ path, rows: was?.rows ?? [], total: was?.total ?? 0, failed: true })),
    );
  }, [service, path, reads]);

  const reload = useCallback(() => setReads((n) => n + 1), []);
  const choose = (change: Partial<MeetingFilters>) => {
    setFilters((was) => ({ ...was, ...change }));
    setPage(0);
  };

  const act = async () => {
    if (!asking) return;
    const { action, row } = asking;
    setAsking(null);
    setBusy(String(row.id));
    try {
      if (action === "delete") await service.deleteMeeting(row.id);
      else await service.reprocessMeeting(row.id);
      reload();
    } catch (error) {
      pageLogger.warn("[AdminMeetings] action failed:", error);
      notify.showErrorPopup(shellTexts.error, action === "delete" ? texts.deleteFailed : texts.reprocessFailed);
    } finally {
      setBusy(null);
    }
  };

  const rows = read?.rows ?? [];
  const total = read?.total ?? 0;
  const pages = pageCount(total);
  const exportCsv = async () => {
    try {
      await saveFile(meetingsCsv(rows), `vantrel-meetings-${fileDay()}.csv`, "csv");
    } catch (error) {
      if (isSaveCancelled(error)) return;
      pageLogger.error("[AdminMeetings] export failed:", error);
      notify.showErrorPopup(shellTexts.error, texts.exportFailed);
    }
  };
  const named = (row: AdminMeetingRow) => texts.meetingLine(row.title || texts.shortId(String(row.id)));
  const gone = Boolean(asking?.row.audio_deleted_at);

  return (
    <section className="admin-meetings">
      <header>
        <h2 className="admin-subheading">{texts.heading}</h2>
        <p className="admin-muted">
          {texts.subtitle}
          {total > 0 ? ` ${texts.count(total)}` : ""}
        </p>
      </header>
      <div className="admin-toolbar">
        <label>
          {texts.search} <input className="admin-input" value={typed} onChange={(event) => setTyped(event.target.value)} />
        </label>
        <LabelledSelect label={texts.transcript} value={filters.transcript} choices={TRANSCRIPT_CHOICES} small onChange={(value) => choose({ transcript: value })} />
        <LabelledSelect label={texts.summary} value={filters.summary} choices={SUMMARY_CHOICES} small onChange={(value) => choose({ summary: value })} />
        <LabelledSelect label={texts.window} value={windowChoice(filters.days)} choices={HISTORY_WINDOWS} small onChange={(value) => choose({ days: windowDays(value) })} />
        <LabelledSelect label={texts.sort} value={filters.sort} choices={SORTS} small onChange={(value) => setFilters((was) => ({ ...was, sort: value }))} />
        <button type="button" className="admin-button" disabled={rows.length === 0} onClick={() => void exportCsv()}>
          {texts.exportCsv}
        </button>
      </div>
      {read?.failed ? <p className="admin-error">{texts.loadFailed}</p> : null}
      <DataTable
        columns={texts.columns}
        rows={rows}
        loading={!read}
        loadingText={texts.loading}
        empty={read?.failed ? null : texts.empty}
        inside
        wrap="admin-table-wrap admin-tight"
        pager={{ page, pages, label: texts.pager(page + 1, pages, total), previous: texts.previous, next: texts.next, onPage: setPage }}
      >
        {(row) => {
          const deleted = row.transcript_status === "deleted";
          const disabled = deleted || busy === String(row.id);
          const owner = row.user_name || row.user_email || "—";
          return (
            <tr key={String(row.id)}>
              <td>{row.title || texts.untitled}</td>
              <td>
                <UserLink userId={row.user_id} onOpen={openUser}>
                  {owner}
                </UserLink>
              </td>
              <td>{row.transcript_status ? (texts.statuses[row.transcript_status] ?? row.transcript_status) : "—"}</td>
              <td>{row.summary_status ? (texts.summaryStatuses[row.summary_status] ?? row.summary_status) : texts.none}</td>
              <td>{meetingDuration(row.audio_duration)}</td>
              <td>{row.recording_client ?? "—"}</td>
              <td>{meetingCreated(row.created_at)}</td>
              <td>
                <button
                  type="button"
                  className="admin-icon-button"
                  title={row.audio_deleted_at ? texts.reprocessGone : texts.reprocess}
                  aria-label={texts.reprocess}
                  disabled={disabled}
                  onClick={() => setAsking({ action: "reprocess", row })}
                >
                  ↻
                </button>
                <button type="button" className="admin-icon-button" title={texts.remove} aria-label={texts.deleteYes} disabled={disabled} onClick={() => setAsking({ action: "delete", row })}>
                  ✕
                </button>
              </td>
            </tr>
          );
        }}
      </DataTable>
      <AskDialog
        open={asking?.action === "reprocess"}
        title={texts.reprocessTitle}
        yesLabel={texts.confirmReprocess}
        yesDisabled={gone}
        danger={false}
        onYes={() => void act()}
        onNo={() => setAsking(null)}
      >
        {asking ? <p>{named(asking.row)}</p> : null}
        {gone ? (
          <p className="admin-error">
            <strong>{texts.goneWarning}</strong> {texts.goneBody}
          </p>
        ) : (
          <p>
            <strong>{texts.caution}</strong> {texts.cautionBody}
          </p>
        )}
      </AskDialog>
      <AskDialog open={asking?.action === "delete"} title={texts.deleteTitle} yesLabel={texts.deleteYes} onYes={() => void act()} onNo={() => setAsking(null)}>
        {asking ? <p>{named(asking.row)}</p> : null}
        <p>
          <strong>{texts.deleteWarning}</strong>
        </p>
        <ul>
          {texts.deletePoints.map((point) => (
            <li key={point}>{point}</li>
          ))}
        </ul>
      </AskDialog>
    </section>
  );
}
