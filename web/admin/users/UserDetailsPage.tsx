// A user's record: identity, onboarding answers, the administrators'
// notes, quick actions, usage figures and the latest meetings.

import { useCallback, useEffect, useState, type ReactNode } from "react";
import { Link, useLocation, useNavigate } from "react-router";

import { refusalStatus } from "../../shell/backendApi";
import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatDate, formatDateTime } from "../../ui/format";
import { plural } from "../../ui/plural";
import { transcriptionProviderBadgeClass, transcriptionProviderLabel } from "../../ui/transcriptionProviders";
import { VantrelAvatar } from "../../ui/VantrelAvatar";
import { adminService as defaultService, type AdminService } from "../common/adminService";
import { Figure } from "../common/Figure";
import { backendDateText, parseBackendDate } from "../operations/liveSessions";
import { getAdminBackPath } from "../sections";
import { ONBOARDING_LABELS, shellTexts } from "../common/texts";
import { ERROR_CATEGORIES, recordTexts as texts } from "./texts";
import { cardDuration, categoriesByCount, errorCategory, MAX_NOTES_LENGTH, monthBarPercent, notesToStore, refusalText, successTone, usageDuration } from "./users";
import { readUnlessGone } from "../../shell/readUnlessGone";

type Row = Record<string, unknown>;
const record = (value: unknown): Row => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : {});
const list = (value: unknown): Row[] => (Array.isArray(value) ? (value as unknown[]).map(record) : []);
const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);
const num = (value: unknown): number | undefined => (typeof value === "number" && Number.isFinite(value) ? value : undefined);
const dateText = (value: unknown) => backendDateText(text(value) ?? null);
const longDate = (value: unknown) => backendDateText(text(value) ?? null, (time) => formatDateTime(time));

function isNotFound(error: unknown): boolean {
  if (refusalStatus(error) === 404) return true;
  const detail = record(error).detail;
  if (detail === "Not Found") return true;
  return error instanceof Error && /\b404\b/.test(error.message);
}

function labelOf(map: Readonly<Record<string, string>>, code: unknown): string | undefined {
  const key = text(code);
  return key && Object.hasOwn(map, key) ? map[key] : undefined;
}

type Load = { state: "loading" } | { state: "ready"; data: Row } | { state: "failed"; notFound: boolean };

export default function UserDetailsPage({ userId, service = defaultService }: { userId: string; service?: AdminService }) {
  const notify = useNotification();
  const location = useLocation();
  const navigate = useNavigate();
  const backPath = getAdminBackPath(location.state);
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [usage, setUsage] = useState<Row | null | "failed">(null);
  const [notes, setNotes] = useState("");
  const [storedNotes, setStoredNotes] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [copied, setCopied] = useState(false);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let gone = false;
    service.userDetails(userId).then(
      (data) => {
        if (gone) return;
        setLoad({ state: "ready", data });
        const stored = text(record(data.user).admin_notes) ?? null;
        setStoredNotes(stored);
        setNotes(stored ?? "");
      },
      (error: unknown) => {
        if (gone) return;
        pageLogger.error("[UserDetails] load failed:", error);
        setLoad((was) => (was.state === "ready" ? was : { state: "failed", notFound: isNotFound(error) }));
      },
    );
    return () => {
      gone = true;
    };
  }, [service, userId, round]);

  useEffect(() => {
    return readUnlessGone(
      service.usageStats(userId),
      "[UserDetails] usage stats failed:",
      (data) => setUsage(data),
      () => setUsage("failed"),
    );
  }, [service, userId]);

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(timer);
  }, [copied]);

  const saveNotes = useCallback(async () => {
    setSaving(true);
    try {
      await service.saveNotes(userId, notesToStore(notes));
      setRound((was) => was + 1);
      notify.showSuccessPopup(shellTexts.success, texts.notesSaved);
    } catch (error) {
      pageLogger.error("[UserDetails] notes failed:", error);
      notify.showErrorPopup(shellTexts.error, refusalText(error, texts.notesFailed, "message-first"));
    } finally {
      setSaving(false);
    }
  }, [service, userId, notes, notify]);

  if (load.state === "loading") {
    return (
      <div className="admin-skeleton" aria-busy="true" aria-label={shellTexts.loading}>
        <div className="admin-skeleton__title" />
        {[0, 1, 2].map((row) => (
          <div key={row} className="admin-skeleton__row" />
        ))}
      </div>
    );
  }
  if (load.state === "failed") {
    return (
      <div className="admin-content">
        <p className="admin-error" role="alert">
          {load.notFound ? texts.notFound : texts.loadFailed}
        </p>
        <div>
          <Link className="admin-button" to="/admin">
            {texts.backToAdmin}
          </Link>
        </div>
      </div>
    );
  }

  const data = load.data;
  const user = record(data.user);
  const stats = record(data.stats ?? data.meeting_stats);
  const meetings = list(data.meetings ?? data.recent_meetings);
  const sharing = data.sharing_stats ? record(data.sharing_stats) : null;
  const assigned = list(data.assigned_templates);
  const used = list(data.template_usage);
  const name = text(user.full_name);
  const email = text(user.email) ?? "";
  const oauth = text(user.oauth_provider);
  const quick = (subtab: string) => void navigate(`/admin?tab=actions&subtab=${subtab}&user=${encodeURIComponent(userId)}`);
  const usages = (text(user.usage) ?? "")
    .split(",")
    .map((code) => code.trim())
    .filter((code) => code !== "");
  const onboardingLines: [string, string | undefined][] = [
    [texts.phone, text(user.phone) ? `${text(user.phone_country_code) ?? ""} ${text(user.phone) ?? ""}`.trim() : undefined],
    [texts.status, labelOf(ONBOARDING_LABELS.status, user.status)],
    [texts.company, text(user.company_name)],
    [texts.sector, labelOf(ONBOARDING_LABELS.sector, user.activity_sector)],
    [texts.discovery, labelOf(ONBOARDING_LABELS.discovery, user.discovery_source)],
    [texts.cgu, text(user.cgu_accepted_at) ? longDate(user.cgu_accepted_at) : undefined],
  ];
  const lastMeeting = text(stats.last_meeting_date);

  return (
    <div className="admin-content">
      <header className="admin-header">
        <Link className="admin-button" to={backPath}>
          ← {texts.back}
        </Link>
        <h1>{texts.title}</h1>
        <p>{texts.subtitle}</p>
      </header>
      <div className="admin-details-grid">
        <section className="admin-card">
          <div className="admin-user-cell">
            <VantrelAvatar name={name ?? email} size={64} userId={String(num(user.id) ?? text(user.id) ?? userId)} />
            <div>
              <h2>{name ?? texts.noName}</h2>
              <p className="admin-muted">{email}</p>
            </div>
          </div>
          <dl className="admin-dl">
            <dt>{texts.shareId}</dt>
            <dd>
              <input className="admin-input" readOnly aria-label={texts.shareId} value={(text(user.share_id) ?? "").toUpperCase()} />{" "}
              <button
                type="button"
                className="admin-button admin-button--small"
                onClick={() => {
                  void navigator.clipboard?.writeText((text(user.share_id) ?? "").toUpperCase()).then(
                    () => setCopied(true),
                    () => undefined,
                  );
                }}
              >
                {copied ? texts.copied : texts.copy}
              </button>
            </dd>
            <dt>{texts.email}</dt>
            <dd>{user.email_verified ? texts.verified : texts.unverified}</dd>
            <dt>{texts.signup}</dt>
            <dd>{dateText(user.created_at)}</dd>
            {text(user.last_login) ? (
              <>
                <dt>{texts.lastLogin}</dt>
                <dd>{dateText(user.last_login)}</dd>
              </>
            ) : null}
            <dt>{texts.status}</dt>
            <dd>
              {user.is_active ? texts.active : texts.inactive}
              {oauth ? ` · ${texts.via(oauth)}` : null}
            </dd>
            <dt>{texts.model}</dt>
            <dd>
              <span className={transcriptionProviderBadgeClass(text(user.transcription_provider))}>{transcriptionProviderLabel(text(user.transcription_provider))}</span>
            </dd>
          </dl>
        </section>
        {user.onboarding_completed ? (
          <section className="admin-card">
            <h2>{texts.onboarding}</h2>
            <dl className="admin-dl">
              {onboardingLines.slice(0, 1).map(([label, value]) => (value ? <Pair key={label} label={label} value={value} /> : null))}
              {usages.length > 0 ? (
                <>
                  <dt>{texts.usages}</dt>
                  <dd>
                    {usages.map((code) => (
                      <span key={code} className="admin-badge">
                        {labelOf(ONBOARDING_LABELS.usage, code) ?? code}
                      </span>
                    ))}
                  </dd>
                </>
              ) : null}
              {onboardingLines.slice(1).map(([label, value]) => (value ? <Pair key={label} label={label} value={value} /> : null))}
            </dl>
          </section>
        ) : null}
        <section className="admin-card">
          <h2>
            <label htmlFor="admin-notes">{texts.notes}</label>
          </h2>
          <p className="admin-muted">{texts.notesHint}</p>
          <textarea id="admin-notes" className="admin-textarea" maxLength={MAX_NOTES_LENGTH} value={notes} onChange={(event) => setNotes(event.target.value.slice(0, MAX_NOTES_LENGTH))} />
          <p className="admin-muted">{texts.notesCount(notes.length)}</p>
          <button type="button" className="admin-button admin-button--primary" disabled={saving || notesToStore(notes) === storedNotes} onClick={() => void saveNotes()}>
            {saving ? texts.savingNotes : texts.saveNotes}
          </button>
        </section>
        <section className="admin-card">
          <h2>{texts.quickActions}</h2>
          <div className="admin-toolbar">
            <button type="button" className="admin-button" onClick={() => quick("transcription")}>
              {texts.quickTranscription}
            </button>
            <button type="button" className="admin-button" onClick={() => quick("emails")}>
              {texts.quickEmail}
            </button>
            <button type="button" className="admin-button" onClick={() => quick("organizations")}>
              {texts.quickOrganization}
            </button>
          </div>
        </section>
      </div>
      <UsageCard usage={usage} userId={userId} />
      <section className="admin-card">
        <h2>{texts.meetingStats}</h2>
        <div className="admin-figures">
          {(
            [
              String(num(stats.total_meetings) ?? 0),
              String(num(stats.completed_transcriptions) ?? 0),
              String(num(stats.completed_summaries) ?? 0),
              cardDuration(num(stats.total_duration) ?? 0),
              cardDuration(num(stats.avg_duration)),
              lastMeeting ? dateText(lastMeeting) : texts.never,
            ] as const
          ).map((value, index) => (
            <div key={texts.meetingFigures[index]} className="admin-card admin-figure">
              <p className="admin-figure__label">{texts.meetingFigures[index]}</p>
              <p className="admin-figure__value">{value}</p>
            </div>
          ))}
        </div>
        {sharing ? (
          <>
            <h3>{texts.sharing}</h3>
            <dl className="admin-dl">
              <Pair label={texts.sharedOut} value={String(num(sharing.meetings_shared_out) ?? 0)} />
              <Pair label={texts.sharedIn} value={String(num(sharing.meetings_shared_in) ?? 0)} />
            </dl>
          </>
        ) : null}
      </section>
      <section className="admin-card">
        <h2>{texts.history}</h2>
        {meetings.length === 0 ? <p>{texts.noMeetings}</p> : null}
        <ul className="admin-list">
          {meetings.slice(0, 20).map((meeting, index) => (
            <li key={text(meeting.id) ?? String(index)}>
              <strong>{text(meeting.title) ?? texts.untitled}</strong>
              <div className="admin-muted">{`${dateText(meeting.created_at)} • ${cardDuration(num(meeting.duration_seconds) ?? 0)}`}</div>
              {text(meeting.template_name) ? <div className="admin-muted">{texts.template(text(meeting.template_name) ?? "")}</div> : null}
              {text(meeting.recording_session_id) ? <div className="admin-muted">{texts.session(text(meeting.recording_session_id) ?? "")}</div> : null}
              <span className={meeting.transcript_status === "completed" ? "admin-badge admin-badge--green" : "admin-badge"}>
                {meeting.transcript_status === "completed" ? texts.transcribed : texts.waiting}
              </span>
              {meeting.summary_status ? (
                <span className={meeting.summary_status === "completed" ? "admin-badge admin-badge--green" : "admin-badge"}>
                  {meeting.summary_status === "completed" ? texts.summary : texts.waiting}
                </span>
              ) : null}
              {num(meeting.speakers_count) !== undefined ? <span className="admin-badge">{texts.speakers(num(meeting.speakers_count) ?? 0)}</span> : null}
            </li>
          ))}
        </ul>
      </section>
      <TemplatesCard title={texts.templatesAvailable} templates={assigned}>
        {(template) => (
          <>
            <strong>{text(template.template_name)}</strong> {template.is_default ? <span className="admin-badge admin-badge--blue">{texts.defaultTemplate}</span> : null}
            {text(template.template_description) ? <div className="admin-muted">{text(template.template_description)}</div> : null}
            <div className="admin-muted">{texts.assignedOn(dateText(template.assigned_at))}</div>
          </>
        )}
      </TemplatesCard>
      <TemplatesCard title={texts.templatesUsed} templates={used}>
        {(template) => (
          <>
            <strong>{text(template.template_name)}</strong>
            <div className="admin-muted">
              {texts.lastUsed(dateText(template.last_used))} · {texts.times(num(template.usage_count) ?? 0)}
            </div>
          </>
        )}
      </TemplatesCard>
    </div>
  );
}

function Pair({ label, value }: { label: string; value: string }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </>
  );
}

export function UsageCard({ usage, userId }: { usage: Row | null | "failed"; userId: string }) {
  if (usage === null) return <div className="admin-skeleton__row" aria-hidden="true" />;
  if (usage === "failed") {
    return (
      <section className="admin-card">
        <h2>{texts.usageTitle}</h2>
        <p className="admin-error">{texts.usageFailed}</p>
        <p className="admin-muted">{texts.usageFailedHint(`/admin/users/${userId}/usage-stats`)}</p>
      </section>
    );
  }
  const meetings = record(usage.meetings);
  const duration = record(usage.duration);
  const account = record(usage.account);
  const providers = list(usage.providers);
  const errors = record(usage.errors_30d);
  const months = list(usage.monthly_meetings);
  const sectionErrors = Object.entries(record(usage.section_errors));
  const completed = num(meetings.completed) ?? 0;
  const failed = num(meetings.failed) ?? 0;
  const total = num(meetings.total) ?? 0;
  const rate = num(meetings.success_rate_percent);
  const tone = successTone(rate);
  const max = Math.max(1, ...months.map((month) => num(month.count) ?? 0));
  const signup = parseBackendDate(text(account.signup_at));
  const bars: [string, number][] = [
    [texts.statusBars[0] ?? "", completed],
    [texts.statusBars[1] ?? "", failed],
    [texts.statusBars[2] ?? "", num(meetings.processing) ?? 0],
    [texts.statusBars[3] ?? "", num(meetings.pending) ?? 0],
    [texts.statusBars[4] ?? "", num(meetings.deleted) ?? 0],
  ];
  const categories = categoriesByCount(record(errors.by_category) as Record<string, number>);
  return (
    <section className="admin-card">
      <h2>{texts.usageTitle}</h2>
      {sectionErrors.length > 0 ? (
        <div className="admin-alert admin-alert--warning">
          <div>
            <p>{texts.partial(sectionErrors.length, plural(sectionErrors.length, "", "s"))}</p>
            <ul>
              {sectionErrors.map(([section, message]) => (
                <li key={section}>{`${section} — ${String(message)}`}</li>
              ))}
            </ul>
          </div>
        </div>
      ) : null}
      <div className="admin-figures">
        <Figure label={texts.totalMeetings} value={String(total)} hint={texts.okKo(completed, failed)} />
        <Figure label={texts.successRate} value={rate === undefined ? "—" : `${rate}%`} hint={rate === undefined ? texts.notEnough : texts.over(completed + failed)} tone={tone ?? undefined} />
        <Figure label={texts.totalDuration} value={usageDuration(num(duration.total_seconds))} hint={texts.average(usageDuration(num(duration.average_seconds)))} />
        <Figure label={texts.seniority} value={texts.days(num(account.days_since_signup) ?? 0)} hint={signup === null ? undefined : texts.signedUpOn(formatDate(signup))} />
      </div>
      <h3>{texts.statuses}</h3>
      {bars.map(([label, count]) => (
        <div key={label}>
          <span>
            {label} ({count})
          </span>
          <div className="admin-meter">
            <div style={{ width: `${total > 0 ? (count / total) * 100 : 0}%` }} />
          </div>
        </div>
      ))}
      <UsagePart title={texts.providersUsed} empty={providers.length === 0} none={texts.noProvider}>
        <ul className="admin-list">
          {providers.map((provider, index) => (
            <li key={index}>
              {text(provider.name) ? transcriptionProviderLabel(text(provider.name)) : texts.unknownProvider} — {num(provider.count) ?? 0}
            </li>
          ))}
        </ul>
      </UsagePart>
      <UsagePart title={texts.errors30(num(errors.total) ?? 0)} empty={categories.length === 0} none={texts.noErrors}>
        <div className="admin-toolbar">
          {categories.map(([code, count]) => {
            const category = ERROR_CATEGORIES[errorCategory(code, ERROR_CATEGORIES)] ?? ERROR_CATEGORIES.internal;
            return (
              <span
                key={code}
                className="admin-badge admin-badge--red"
                title={code !== errorCategory(code, ERROR_CATEGORIES) ? `${category?.description ?? ""}\nCode brut: ${code}` : category?.description}
              >
                {category?.short} ×{count}
              </span>
            );
          })}
        </div>
      </UsagePart>
      <UsagePart title={texts.activity6} empty={months.length === 0} none={texts.noActivity}>
        <>
          <div className="admin-bars">
            {months.map((month, index) => (
              <div
                key={text(month.month) ?? String(index)}
                title={texts.monthTip(text(month.month) ?? "", num(month.count) ?? 0)}
                style={{ height: `${monthBarPercent(num(month.count) ?? 0, max)}%` }}
              />
            ))}
          </div>
          <div className="admin-toolbar admin-muted">
            {months.map((month, index) => (
              <span key={index}>{(text(month.month) ?? "").slice(5)}</span>
            ))}
          </div>
          <p className="admin-muted">{texts.maxPerMonth(max, plural(max, "", "s"))}</p>
        </>
      </UsagePart>
    </section>
  );
}

// A part of the usage under its title: its content, or the line that says it has none.
function UsagePart({ title, empty, none, children }: { title: string; empty: boolean; none: string; children: ReactNode }) {
  return (
    <>
      <h3>{title}</h3>
      {empty ? <p>{none}</p> : children}
    </>
  );
}

// A card of the user's templates under its title, a line a template; none
// when the list is empty.
function TemplatesCard({ title, templates, children }: { title: string; templates: readonly Row[]; children: (template: Row) => ReactNode }) {
  if (templates.length === 0) return null;
  return (
    <section className="admin-card">
      <h2>{title}</h2>
      <ul className="admin-list">
        {templates.map((template, index) => (
          <li key={text(template.template_id) ?? String(index)}>{children(template)}</li>
        ))}
      </ul>
    </section>
  );
}
