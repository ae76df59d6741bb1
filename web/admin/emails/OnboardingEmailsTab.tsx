// "Emails onboarding": the automated sequence, one card per e-mail with
// its switch, its delay and its figures; the scan run dry or for real; the
// last sends. Results show in a banner above the cards.

import { useCallback, useEffect, useRef, useState } from "react";

import { formatDayShortMonthTime } from "../../ui/format";
import { AskDialog } from "../../ui/AskDialog";
import { parseDelayDays } from "./emailVariables";
import { emailsService as defaultService, type Automation, type EmailPreview, type EmailsService, type ScanCandidates, type SequenceStats } from "./emailsService";
import { SandboxedHtml } from "./SandboxedHtml";
import { DataTable } from "../common/DataTable";
import { ONBOARDING_CODE_DESCRIPTIONS, onboardingEmailTexts as T } from "./texts";

type Banner = { tone: "success" | "error"; text: string } | null;

const when = (text: string | null | undefined): string | null => {
  if (!text) return null;
  const at = Date.parse(text);
  return Number.isNaN(at) ? null : formatDayShortMonthTime(at);
};

const TRIGGER_TONES: Record<string, string> = { event: "purple", scan: "blue", cron: "amber" };

function WhenLine({ automation, delay, onDelay, onSave }: { automation: Automation; delay: string; onDelay: (text: string) => void; onSave: () => void }) {
  const timing = automation.when ?? {};
  if (timing.editable) {
    const effective = timing.delay_days_effective;
    const overridden = timing.delay_days_override != null && timing.delay_days_default != null;
    return (
      <span className="onboarding-when">
        J+
        <input type="number" min={1} max={365} className="admin-input admin-input--narrow" aria-label={T.delayField(automation.code)} value={delay} onChange={(event) => onDelay(event.target.value)} />
        <button type="button" className="admin-button admin-button--small" disabled={delay === String(effective ?? "")} onClick={onSave}>
          {T.save}
        </button>
        {overridden ? ` ${T.defaultDelay(timing.delay_days_default ?? 0)}` : null}
      </span>
    );
  }
  if (automation.trigger?.type === "cron") return <span>{T.monthlyCron}</span>;
  if (automation.trigger?.type === "event") return <span>{automation.trigger.label ? T.immediateOn(automation.trigger.label) : T.immediate}</span>;
  return <span>{timing.delay_days_effective != null ? `J+${timing.delay_days_effective}` : "—"}</span>;
}

export default function OnboardingEmailsTab({ service = defaultService }: { service?: EmailsService }) {
  const [automations, setAutomations] = useState<Automation[]>([]);
  const [stats, setStats] = useState<SequenceStats>({});
  const [delays, setDelays] = useState<Record<string, string>>({});
  const [banner, setBanner] = useState<Banner>(null);
  const [preview, setPreview] = useState<{ code: string; email: EmailPreview } | null>(null);
  const [candidates, setCandidates] = useState<ScanCandidates | null>(null);
  const [scanning, setScanning] = useState(false);
  const [asking, setAsking] = useState(false);
  const reloadTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(reloadTimer.current), []);

  const load = useCallback(() => {
    Promise.all([service.automations(), service.sequenceStats()]).then(
      ([found, figures]) => {
        setAutomations(found);
        setStats(figures);
        setDelays(Object.fromEntries(found.filter((a) => a.when?.editable).map((a) => [a.code, String(a.when?.delay_days_effective ?? "")])));
      },
      () => setBanner({ tone: "error", text: T.loadFailed }),
    );
  }, [service]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const figuresOf = (code: string) => stats.stats?.find((entry) => entry.code === code);

  const toggle = (automation: Automation) => {
    const on = automation.enabled !== true;
    service.setEnabled(automation.code, on).then(
      () => {
        setAutomations((held) => held.map((a) => (a.code === automation.code ? { ...a, enabled: on } : a)));
        setBanner({ tone: "success", text: T.switched(automation.code, on) });
      },
      () => setBanner({ tone: "error", text: T.switchFailed(automation.code) }),
    );
  };

  const saveDelay = (automation: Automation) => {
    const days = parseDelayDays(delays[automation.code] ?? "");
    if (days === null) {
      setBanner({ tone: "error", text: T.badDelay });
      return;
    }
    service.setDelay(automation.code, days).then(
      () => {
        setAutomations((held) => held.map((a) => (a.code === automation.code ? { ...a, when: { ...a.when, delay_days_override: days, delay_days_effective: days } } : a)));
        setBanner({ tone: "success", text: T.delaySet(automation.code, days) });
      },
      () => setBanner({ tone: "error", text: T.delayFailed(automation.code) }),
    );
  };

  const showPreview = (automation: Automation) => {
    if (automation.template_id == null) {
      setBanner({ tone: "error", text: T.noTemplate(automation.code) });
      return;
    }
    service.previewTemplate(String(automation.template_id)).then(
      (email) => setPreview({ code: automation.code, email }),
      () => setBanner({ tone: "error", text: T.previewFailed(automation.code) }),
    );
  };

  const dryRun = () => {
    setScanning(true);
    service
      .triggerScan(true)
      .then(
        (found) => {
          setCandidates(found);
          const count = found.candidates_count ?? found.candidates?.length ?? 0;
          setBanner({ tone: "success", text: T.candidates(count) });
        },
        () => setBanner({ tone: "error", text: T.dryRunFailed }),
      )
      .finally(() => setScanning(false));
  };

  const sendForReal = () => {
    setAsking(false);
    setScanning(true);
    service
      .triggerScan(false)
      .then(
        (reply) => {
          setBanner({ tone: "success", text: T.dispatched(reply.task_id ? reply.task_id.slice(0, 8) : "ok") });
          clearTimeout(reloadTimer.current);
          reloadTimer.current = setTimeout(load, 5_000);
        },
        () => setBanner({ tone: "error", text: T.triggerFailed }),
      )
      .finally(() => setScanning(false));
  };

  return (
    <section className="onboarding-emails">
      <header className="admin-toolbar">
        <h2>{T.title}</h2>
        <button type="button" className="admin-button" onClick={load}>
          {T.refresh}
        </button>
        <button type="button" className="admin-button" disabled={scanning} onClick={dryRun}>
          {T.dryRun}
        </button>
        <button type="button" className="admin-button admin-button--danger" disabled={scanning} onClick={() => setAsking(true)}>
          {T.trigger}
        </button>
      </header>
      <p>{T.intro}</p>
      {banner ? (
        <p className={banner.tone === "error" ? "admin-banner admin-banner--error" : "admin-banner admin-banner--success"} role={banner.tone === "error" ? "alert" : "status"}>
          {banner.text}
        </p>
      ) : null}
      {candidates ? (
        <section className="admin-card">
          <DataTable columns={T.candidateColumns} rows={candidates.candidates ?? []} empty={T.noCandidate} emptyMuted={false} wrap={false}>
            {(candidate, index) => (
              <tr key={String(candidate.user_id ?? index)}>
                <td>{candidate.email ?? ""}</td>
                <td>{candidate.language ?? ""}</td>
                <td>{(candidate.codes_to_send ?? []).join(", ")}</td>
              </tr>
            )}
          </DataTable>
        </section>
      ) : null}
      {preview ? (
        <section className="admin-card">
          <h3>{T.previewTitle(preview.code)}</h3>
          <p className="onboarding-subject">{preview.email.subject ?? ""}</p>
          <SandboxedHtml html={preview.email.html_content ?? ""} title={T.frameTitle} />
          <p>{T.previewHint}</p>
          <button type="button" className="admin-button" onClick={() => setPreview(null)}>
            {T.close}
          </button>
        </section>
      ) : null}
      <div className="onboarding-cards">
        {automations.map((automation) => {
          const figures = figuresOf(automation.code);
          const lastSent = when(figures?.last_sent);
          const changed = when(automation.updated_at);
          return (
            <article key={automation.code} className={automation.enabled ? "admin-card onboarding-card onboarding-card--on" : "admin-card onboarding-card"} aria-label={automation.code}>
              <h3>{automation.subject ?? automation.code}</h3>
              <p>{T.code(automation.code, automation.kind)}</p>
              <button type="button" className="admin-button admin-button--small" aria-pressed={automation.enabled === true} onClick={() => toggle(automation)}>
                {automation.enabled ? T.enabled : T.disabled}
              </button>
              {ONBOARDING_CODE_DESCRIPTIONS[automation.code] ? <p>{ONBOARDING_CODE_DESCRIPTIONS[automation.code]}</p> : null}
              <p>
                <span className={`admin-badge admin-badge--tag admin-badge--${TRIGGER_TONES[automation.trigger?.type ?? ""] ?? "grey"}`}>
                  {automation.trigger?.label ?? automation.trigger?.type ?? ""}
                </span>{" "}
                <span className="admin-badge admin-badge--tag admin-badge--grey">{automation.audience?.label ?? ""}</span>
              </p>
              {automation.audience?.condition ? <p>{T.condition(automation.audience.condition)}</p> : null}
              <p>
                {T.when}{" "}
                <WhenLine
                  automation={automation}
                  delay={delays[automation.code] ?? ""}
                  onDelay={(text) => setDelays((held) => ({ ...held, [automation.code]: text }))}
                  onSave={() => saveDelay(automation)}
                />
              </p>
              <p>
                {T.recent7} {figures?.recent_count ?? 0} · {T.total} {figures?.total_all_time ?? 0}
              </p>
              <button type="button" className="admin-button admin-button--small" disabled={automation.template_id == null} onClick={() => showPreview(automation)}>
                {T.preview}
              </button>
              {lastSent ? <p className="admin-muted">{T.lastSent(lastSent)}</p> : null}
              {changed ? <p className="admin-muted">{T.configChanged(changed)}</p> : null}
            </article>
          );
        })}
      </div>
      <section className="admin-card">
        <h3>{T.recentTitle}</h3>
        <DataTable columns={T.recentColumns} rows={(stats.recent ?? []).slice(0, 20)} empty={T.noRecent} emptyMuted={false} wrap={false}>
          {(sent, index) => (
            <tr key={`${sent.code ?? ""}-${sent.sent_at ?? ""}-${String(index)}`}>
              <td>{when(sent.sent_at) ?? "—"}</td>
              <td>
                {sent.full_name ?? ""} {sent.email ?? ""}
              </td>
              <td>{sent.code ?? ""}</td>
            </tr>
          )}
        </DataTable>
      </section>
      <p className="admin-muted">{T.closing}</p>
      <AskDialog open={asking} title={T.triggerAsk} yesLabel={T.trigger} onYes={sendForReal} onNo={() => setAsking(false)} />
    </section>
  );
}
