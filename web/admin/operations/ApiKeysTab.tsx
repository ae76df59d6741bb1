// "Clés API": the platform's consumption, every key issued, and the keys of
// a chosen user with the creation of a new one. A key in full is shown once,
// at its creation or regeneration, and forgotten when its dialog closes.

import { useCallback, useEffect, useId, useState } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime, formatNumber } from "../../ui/format";
import { AdminModal, AskDialog, CloseButtonRow } from "../../ui/AskDialog";
import {
  API_CAPABILITIES,
  allowedBy,
  apiKeyState,
  capabilityLabel,
  dailyBars,
  errorRate,
  EXPIRY_CHOICES,
  expiresDays,
  keepAllowed,
  keyActionsShown,
  keyCapabilities,
  matchesKey,
  megabytes,
  tierName,
  tierTone,
  type ApiKey,
  type ApiTier,
  type DailyUse,
} from "./integrations";
import { integrationsService as defaultService, type GlobalApiMetrics, type IntegrationsService, type KeyUsage } from "./integrationsService";
import { SecretDialog } from "./SecretDialog";
import { DataTable } from "../common/DataTable";
import { Figure } from "../common/Figure";
import { shellTexts } from "../common/texts";
import { apiKeyTexts as T } from "./texts";
import { UserPicker } from "../users/UserPicker";
import type { AdminUser } from "../users/users";
import { DialogFooterButtons } from "../../ui/DialogFooterButtons";
import { SearchField } from "../common/SearchField";
import { SmallButton } from "../common/SmallButton";
import { readUnlessGone } from "../../shell/readUnlessGone";

function DailyChart({ days }: { days: readonly DailyUse[] }) {
  if (days.length === 0) return <p>{T.noDay}</p>;
  return (
    <svg className="api-chart" viewBox="0 0 100 40" preserveAspectRatio="none" role="img" aria-label={T.perDay}>
      {dailyBars(days).map((bar) => (
        <g key={bar.title}>
          <title>{bar.title}</title>
          <rect x={bar.x} y={40 - bar.requestHeight} width={bar.width} height={bar.requestHeight} style={{ fill: "var(--primary-bright)" }} />
          {bar.errorHeight > 0 ? <rect x={bar.x} y={40 - bar.errorHeight} width={bar.width} height={bar.errorHeight} style={{ fill: "var(--danger-bright)" }} /> : null}
        </g>
      ))}
    </svg>
  );
}

function Consumption({ metrics }: { metrics: GlobalApiMetrics }) {
  const totals = metrics.totals ?? {};
  const figures: [string, string][] = [
    [T.activeKeys, formatNumber(totals.total_active_keys ?? 0)],
    [T.requests, formatNumber(totals.total_requests ?? 0)],
    [T.errors, formatNumber(totals.total_errors ?? 0)],
    [T.meetingsCreated, formatNumber(totals.total_meetings_created ?? 0)],
    [T.audioMinutes, formatNumber(Math.round(totals.total_audio_minutes ?? 0))],
    [T.served, megabytes(totals.total_bytes_out ?? 0, 0)],
  ];
  const top = (metrics.top_keys ?? []).slice(0, 10);
  return (
    <section className="admin-card">
      <h2>{T.usageTitle}</h2>
      <div className="admin-figures">
        {figures.map(([label, value]) => (
          <Figure key={label} label={label} value={value} />
        ))}
      </div>
      <h3>{T.perDay}</h3>
      <DailyChart days={metrics.daily ?? []} />
      <h3>{T.byTier}</h3>
      <ul>
        {(metrics.by_tier ?? []).map((tier) => (
          <li key={tier.tier}>
            <span className={`admin-badge admin-badge--tag admin-badge--${tierTone(tier.tier)}`}>{tierName(tier.tier)}</span> {T.tierLine(tier.active_keys ?? 0, formatNumber(tier.requests ?? 0))}
          </li>
        ))}
      </ul>
      <h3>{T.top}</h3>
      {top.length === 0 ? (
        <p>{T.noUse}</p>
      ) : (
        <ol>
          {top.map((key) => (
            <li key={key.id}>
              {key.name ?? ""} {key.user_email ? `(${key.user_email})` : ""} {formatNumber(key.requests ?? 0)}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

interface KeyActions {
  onUsage: (key: ApiKey) => void;
  onRotate: (key: ApiKey) => void;
  onRevoke: (key: ApiKey) => void;
}

function KeysTable({ keys, withOwner, actions }: { keys: readonly ApiKey[]; withOwner: boolean; actions: KeyActions }) {
  const columns = withOwner ? T.columns : T.columns.filter((column) => column !== "Propriétaire");
  return (
    <DataTable columns={columns} rows={keys} empty={null}>
      {(key) => {
        const capabilities = keyCapabilities(key);
        return (
          <tr key={key.id}>
            <td>{key.name ?? ""}</td>
            {withOwner ? (
              <td>
                {key.user_full_name || T.none}
                <br />
                {key.user_email || T.none}
              </td>
            ) : null}
            <td>
              <span className={`admin-badge admin-badge--tag admin-badge--${tierTone(key.tier)}`}>{tierName(key.tier)}</span>
            </td>
            <td>{capabilities.length === 0 ? T.none : capabilities.map(capabilityLabel).join(", ")}</td>
            <td>
              <code>{key.key_prefix ?? ""}…</code>
            </td>
            <td>{key.last_used_at ? formatDateTime(new Date(key.last_used_at)) : T.never}</td>
            <td>{apiKeyState(key)}</td>
            <td className="admin-actions">
              <SmallButton onClick={() => actions.onUsage(key)}>{T.viewUsage}</SmallButton>
              {keyActionsShown(key) ? (
                <>
                  <SmallButton onClick={() => actions.onRotate(key)}>{T.rotate}</SmallButton>
                  <SmallButton onClick={() => actions.onRevoke(key)} danger>
                    {T.revoke}
                  </SmallButton>
                </>
              ) : null}
            </td>
          </tr>
        );
      }}
    </DataTable>
  );
}

export interface KeyForm {
  name: string;
  tier: string;
  capabilities: string[];
  expiry: number;
}

export const INITIAL_KEY_FORM: KeyForm = { name: "", tier: "pro", capabilities: ["meetings:read"], expiry: 365 };

export const keyFormReady = (form: KeyForm): boolean => form.name.trim() !== "" && form.capabilities.length > 0;

function NewKeyDialog({ email, tiers, busy, onCancel, onCreate }: { email: string; tiers: readonly ApiTier[]; busy: boolean; onCancel: () => void; onCreate: (form: KeyForm) => void }) {
  const ids = useId();
  const [form, setForm] = useState<KeyForm>(() => ({
    ...INITIAL_KEY_FORM,
    capabilities: keepAllowed(
      INITIAL_KEY_FORM.capabilities,
      tiers.find((t) => t.name === "pro"),
    ),
  }));
  const tier = tiers.find((entry) => entry.name === form.tier);
  const chooseTier = (name: string) =>
    setForm((was) => ({
      ...was,
      tier: name,
      capabilities: keepAllowed(
        was.capabilities,
        tiers.find((entry) => entry.name === name),
      ),
    }));
  const flip = (name: string) => setForm((was) => ({ ...was, capabilities: was.capabilities.includes(name) ? was.capabilities.filter((c) => c !== name) : [...was.capabilities, name] }));
  return (
    <AdminModal open title={T.dialogTitle} onClose={onCancel} closable={!busy}>
      <p>{T.dialogFor(email)}</p>
      <label htmlFor={`${ids}-name`}>{T.name}</label>
      <input id={`${ids}-name`} className="admin-input" maxLength={100} value={form.name} onChange={(event) => setForm((was) => ({ ...was, name: event.target.value }))} />
      <fieldset className="admin-fieldset">
        <legend>{T.tier}</legend>
        {tiers.map((entry) => (
          <button
            key={entry.name}
            type="button"
            className={entry.name === form.tier ? "admin-button admin-button--primary" : "admin-button"}
            aria-pressed={entry.name === form.tier}
            onClick={() => chooseTier(entry.name)}
          >
            {entry.display_name ?? entry.name} <small>{T.limits(entry.limit_per_minute, entry.limit_per_day)}</small>
          </button>
        ))}
      </fieldset>
      <fieldset className="admin-fieldset">
        <legend>{T.scopes}</legend>
        {API_CAPABILITIES.map((capability) => {
          const allowed = allowedBy(tier, capability.name);
          return (
            <label key={capability.name} className="admin-check">
              <input type="checkbox" disabled={!allowed} checked={form.capabilities.includes(capability.name)} onChange={() => flip(capability.name)} /> {capability.label}{" "}
              <code>{capability.name}</code>
              {allowed ? null : <span className="admin-muted"> {T.higherTier}</span>}
            </label>
          );
        })}
      </fieldset>
      <label htmlFor={`${ids}-expiry`}>{T.expiry}</label>
      <select id={`${ids}-expiry`} className="admin-input" value={form.expiry} onChange={(event) => setForm((was) => ({ ...was, expiry: Number(event.target.value) }))}>
        {EXPIRY_CHOICES.map((choice) => (
          <option key={choice.days} value={choice.days}>
            {choice.label}
          </option>
        ))}
      </select>
      <DialogFooterButtons cancel={T.cancel} onCancel={onCancel} confirm={T.generate} onConfirm={() => onCreate(form)} busy={busy} blocked={!keyFormReady(form)} />
    </AdminModal>
  );
}

function UsageDialog({ apiKey, service, onClose }: { apiKey: ApiKey; service: IntegrationsService; onClose: () => void }) {
  const ids = useId();
  const [days, setDays] = useState(30);
  const [usage, setUsage] = useState<KeyUsage | null | "failed">(null);
  useEffect(() => {
    return readUnlessGone(
      service.keyUsage(String(apiKey.id), days),
      T.readFailed,
      (reply) => setUsage(reply),
      () => setUsage("failed"),
    );
  }, [apiKey.id, days, service]);

  const totals = usage && usage !== "failed" ? (usage.totals ?? {}) : null;
  const daily = usage && usage !== "failed" ? [...(usage.usage_daily ?? [])] : [];
  const requests = totals?.request_count ?? 0;
  const errors = totals?.error_count ?? 0;
  const rate = errorRate(requests, errors);
  return (
    <AdminModal open title={T.usageDialog} onClose={onClose} wide>
      <p>
        {apiKey.name ?? ""} · {apiKey.key_prefix ?? ""}… · {apiKey.user_email ?? ""}
      </p>
      <label htmlFor={`${ids}-days`}>{T.period}</label>
      <select id={`${ids}-days`} className="admin-input" value={days} onChange={(event) => setDays(Number(event.target.value))}>
        {[7, 30, 90].map((n) => (
          <option key={n} value={n}>
            {T.days(n)}
          </option>
        ))}
      </select>
      {usage === "failed" ? (
        <p>{T.noData}</p>
      ) : totals ? (
        <>
          <div className="admin-figures">
            <p>
              {T.requests} {formatNumber(requests)}
            </p>
            <p>
              {T.errors} {formatNumber(errors)} {rate ? `(${rate})` : ""}
            </p>
            <p>
              {T.outgoing} {`${megabytes(totals.bytes_out ?? 0, 1)} MB`}
            </p>
          </div>
          <h3>{T.perDay}</h3>
          {daily.length === 0 ? <p>{T.noUsage}</p> : <DailyChart days={[...daily].reverse().map((day) => ({ day: day.day, requests: day.request_count ?? 0, errors: day.error_count ?? 0 }))} />}
          <DataTable columns={T.usageColumns} rows={daily} empty={null} wrap={false}>
            {(day) => (
              <tr key={day.day}>
                <td>{day.day}</td>
                <td>{formatNumber(day.request_count ?? 0)}</td>
                <td>{day.error_count ? formatNumber(day.error_count) : T.none}</td>
                <td>{megabytes(day.bytes_out ?? 0, 2)}</td>
              </tr>
            )}
          </DataTable>
        </>
      ) : (
        <span className="admin-spinner" aria-label={shellTexts.loading} />
      )}
      <CloseButtonRow label={T.close} onClose={onClose} />
    </AdminModal>
  );
}

// "Erreur création clé API (HTTP 422)", the detail (as indented JSON when it
// is not text) and where to look further.
export function creationFailure(error: unknown): string {
  const status = (error as { status?: unknown } | null)?.status;
  const detail = (error as { detail?: unknown } | null)?.detail;
  const head = `${T.createFailed}${typeof status === "number" ? ` (HTTP ${status})` : ""}`;
  const body = detail === undefined ? (error instanceof Error ? error.message : "") : typeof detail === "string" ? detail : JSON.stringify(detail, null, 2);
  return [head, body, T.seeLogs].filter((line) => line !== "").join("\n");
}

type Question = { kind: "revoke" | "rotate"; key: ApiKey } | null;

export default function ApiKeysTab({ users, service = defaultService }: { users: readonly AdminUser[]; service?: IntegrationsService }) {
  const notify = useNotification();
  const [tiers, setTiers] = useState<ApiTier[]>([]);
  const [metrics, setMetrics] = useState<GlobalApiMetrics | null>(null);
  const [keys, setKeys] = useState<ApiKey[]>([]);
  const [includeRevoked, setIncludeRevoked] = useState(false);
  const [search, setSearch] = useState("");
  const [userId, setUserId] = useState("");
  const [userKeys, setUserKeys] = useState<ApiKey[]>([]);
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState(false);
  const [clearKey, setClearKey] = useState<string | null>(null);
  const [question, setQuestion] = useState<Question>(null);
  const [usageOf, setUsageOf] = useState<ApiKey | null>(null);
  const user = users.find((entry) => String(entry.id) === userId);

  const readKeys = useCallback(() => {
    service.listKeys(includeRevoked).then(setKeys, (error: unknown) => pageLogger.warn(T.readFailed, error));
  }, [service, includeRevoked]);
  const readMetrics = useCallback(() => {
    service.globalMetrics().then(setMetrics, (error: unknown) => pageLogger.warn(T.readFailed, error));
  }, [service]);
  const readUserKeys = useCallback(
    (id: string) => {
      if (!id) return;
      service.listUserKeys(id).then(setUserKeys, (error: unknown) => pageLogger.warn(T.readFailed, error));
    },
    [service],
  );

  useEffect(() => {
    service.listTiers().then(setTiers, (error: unknown) => pageLogger.warn(T.readFailed, error));
    readMetrics();
  }, [service, readMetrics]);
  useEffect(() => readKeys(), [readKeys]);

  const chooseUser = (id: string) => {
    setUserId(id);
    setUserKeys([]);
    readUserKeys(id);
  };

  const create = (form: KeyForm) => {
    if (!userId) return;
    setBusy(true);
    service
      .createKey(userId, { name: form.name.trim(), tier: form.tier, capabilities: form.capabilities, expires_days: expiresDays(form.expiry) })
      .then((reply) => {
        setCreating(false);
        readUserKeys(userId);
        readMetrics();
        readKeys();
        if (typeof reply?.clear_key === "string") setClearKey(reply.clear_key);
      })
      .catch((error: unknown) => notify.showErrorPopup(shellTexts.error, creationFailure(error)))
      .finally(() => setBusy(false));
  };

  const answer = () => {
    const asked = question;
    setQuestion(null);
    if (!asked) return;
    const id = String(asked.key.id);
    if (asked.kind === "revoke") {
      service.revokeKey(id).then(
        () => {
          readUserKeys(userId);
          readMetrics();
          readKeys();
        },
        () => notify.showErrorPopup(shellTexts.error, T.revokeFailed),
      );
    } else {
      service.rotateKey(id).then(
        (reply) => {
          if (typeof reply?.clear_key === "string") setClearKey(reply.clear_key);
          readUserKeys(userId);
          readKeys();
        },
        () => notify.showErrorPopup(shellTexts.error, T.rotateFailed),
      );
    }
  };

  const actions: KeyActions = {
    onUsage: setUsageOf,
    onRotate: (key) => setQuestion({ kind: "rotate", key }),
    onRevoke: (key) => setQuestion({ kind: "revoke", key }),
  };
  const shownKeys = keys.filter((key) => matchesKey(key, search));

  return (
    <div className="api-keys admin-tight">
      {metrics ? <Consumption metrics={metrics} /> : null}
      <section className="admin-card">
        <h2>
          {T.allTitle} ({keys.length})
        </h2>
        <p>{T.allHint}</p>
        <div className="admin-toolbar">
          <SearchField label={T.search} value={search} onChange={setSearch} />
          <label className="admin-toggle">
            <input type="checkbox" checked={includeRevoked} onChange={(event) => setIncludeRevoked(event.target.checked)} /> {T.includeRevoked}
          </label>
        </div>
        {shownKeys.length === 0 ? <p>{search.trim() ? T.noMatch : T.noKey}</p> : <KeysTable keys={shownKeys} withOwner actions={actions} />}
      </section>
      <section className="admin-card">
        <h2>{T.createTitle}</h2>
        <p>{T.createHint}</p>
        <div className="admin-toolbar">
          <UserPicker users={users} chosen={userId} onChoose={chooseUser} searchLabel={T.userSearch} emptyChoice={T.pickUser} />
          <button type="button" className="admin-button admin-button--primary" disabled={!user} onClick={() => setCreating(true)}>
            {T.newKey}
          </button>
        </div>
        {user ? userKeys.length === 0 ? <p>{T.noUserKey(user.email ?? "")}</p> : <KeysTable keys={userKeys} withOwner={false} actions={actions} /> : null}
      </section>
      {creating && user ? <NewKeyDialog email={user.email ?? ""} tiers={tiers} busy={busy} onCancel={() => setCreating(false)} onCreate={create} /> : null}
      <SecretDialog title={T.keyTitle} hint={T.keyHint} secret={clearKey} copyLabel={T.copy} copiedLabel={T.copied} closeLabel={T.done} onClose={() => setClearKey(null)} />
      {usageOf ? <UsageDialog apiKey={usageOf} service={service} onClose={() => setUsageOf(null)} /> : null}
      <AskDialog
        open={question !== null}
        title={question?.kind === "rotate" ? T.rotateAsk : T.revokeAsk}
        yesLabel={question?.kind === "rotate" ? T.rotate : T.revoke}
        onYes={answer}
        onNo={() => setQuestion(null)}
      />
    </div>
  );
}
