// "Journal d'activité": the administrators' actions on the organisation,
// fifty a page, searchable within the page and exported as CSV.

import { useCallback, useState } from "react";

import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { MemberAvatar } from "../shell/MemberAvatar";
import { useNotification } from "../shell/NotificationProvider";
import { isSaveCancelled, saveFile } from "../shell/fileSave";
import { pageLogger } from "../shell/pageLogger";
import { formatDateTime } from "../ui/format";
import { activityAge } from "./orgActivity";
import {
  JOURNAL_FAMILIES,
  JOURNAL_PAGE,
  actionIcon,
  actionLabel,
  actionTone,
  actorLabel,
  journalCsv,
  journalEvent,
  journalFileName,
  journalMatches,
  journalSummary,
  pagerText,
  showPager,
  type JournalEvent,
} from "./orgActivityJournal";
import { journalTexts as T } from "./orgActivityTexts";
import { ActivityHeader, EmptyCard, NotReadYet, Toggle } from "./OrgActivityParts";
import { Pager } from "./OrgPageParts";
import { useActivityRead } from "./useActivityRead";

import "./orgActivity.css";

const fullDate = (text: string): string => {
  const at = Date.parse(text);
  return Number.isNaN(at) ? "" : formatDateTime(at);
};

function EventRow({ event, withOrganisation }: { event: JournalEvent; withOrganisation: boolean }) {
  const summary = journalSummary(event);
  return (
    <li className="org-activity__event">
      <span className={`org-activity__icon org-activity__tone--${actionTone(event.action)}`} aria-hidden="true">
        {actionIcon(event.action)}
      </span>
      <MemberAvatar userId={event.actorId || null} email={event.actorEmail} fullName={event.actorName} photoUrl={event.actorPicture} size={28} />
      <div className="org-activity__event-body">
        <p>
          <strong>{actorLabel(event)}</strong> <span className={`org-activity__tone--${actionTone(event.action)}`}>— {actionLabel(event.action)}</span>
          {summary ? <span className="org-activity__chip"> {summary}</span> : null}
        </p>
        <p className="org-activity__muted">
          {withOrganisation && event.organizationName ? <span>{T.within(event.organizationName)} · </span> : null}
          <span title={fullDate(event.createdAt)}>{activityAge(event.createdAt, 30)}</span>
          {event.ipAddress ? <span> · {event.ipAddress}</span> : null}
        </p>
      </div>
    </li>
  );
}

export default function OrgAuditPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const notify = useNotification();
  const [family, setFamily] = useState("");
  const [includeDescendants, setIncludeDescendants] = useState(true);
  const [page, setPage] = useState(1);
  const [search, setSearch] = useState("");
  const read = useCallback(async (): Promise<{ events: JournalEvent[]; hasMore: boolean }> => {
    const reply = await service.getOrgAuditLog(orgId, { limit: JOURNAL_PAGE, offset: (page - 1) * JOURNAL_PAGE, action: family || undefined, includeDescendants });
    return { events: Array.isArray(reply?.events) ? reply.events.map((event) => journalEvent(event)) : [], hasMore: reply?.has_more === true };
  }, [service, orgId, page, family, includeDescendants]);
  const { loaded } = useActivityRead(read, "[OrgAudit] read failed");

  const events = loaded.status === "ready" ? loaded.events : [];
  const hasMore = loaded.status === "ready" && loaded.hasMore;
  const shown = events.filter((event) => journalMatches(event, search));
  const filtered = search.trim() !== "" || family !== "";

  const exportCsv = async () => {
    try {
      await saveFile(journalCsv(shown), journalFileName(), "csv");
    } catch (error) {
      if (isSaveCancelled(error)) return;
      pageLogger.error("[OrgAudit] export failed:", error);
      notify.showErrorPopup(T.error, T.exportFailed);
    }
  };

  return (
    <section className="org-activity">
      <ActivityHeader title={T.title} subtitle={T.subtitle} />
      <div className="org-activity__toolbar">
        <Toggle
          label={T.family}
          options={JOURNAL_FAMILIES.map((entry) => ({ key: entry.prefix, label: entry.label }))}
          value={family}
          onChange={(prefix) => {
            setFamily(prefix);
            setPage(1);
          }}
        />
        <label className="org-activity__switch">
          <input
            type="checkbox"
            role="switch"
            checked={includeDescendants}
            onChange={(event) => {
              setIncludeDescendants(event.target.checked);
              setPage(1);
            }}
          />{" "}
          {T.includeDescendants}
        </label>
        <input className="org-activity__search" type="search" placeholder={T.search} aria-label={T.search} value={search} onChange={(event) => setSearch(event.target.value)} />
        <button type="button" className="admin-button" disabled={loaded.status === "loading" || shown.length === 0} onClick={() => void exportCsv()}>
          {T.export}
        </button>
      </div>
      {loaded.status !== "ready" ? (
        <NotReadYet failed={loaded.status === "failed"} failedText={T.failed} loadingLabel={T.loading} />
      ) : shown.length === 0 ? (
        <EmptyCard title={T.none} text={filtered ? T.noMatch : T.noActivity} />
      ) : (
        <ul className="org-activity__events">
          {shown.map((event, index) => (
            <EventRow key={event.id || index} event={event} withOrganisation={includeDescendants} />
          ))}
        </ul>
      )}
      {loaded.status === "ready" && showPager(page, hasMore) ? (
        <Pager
          text={pagerText(page, shown.length)}
          previous={T.previous}
          next={T.next}
          atFirst={page <= 1}
          atLast={!hasMore}
          onPrevious={() => setPage((now) => Math.max(1, now - 1))}
          onNext={() => setPage((now) => now + 1)}
        />
      ) : null}
    </section>
  );
}
