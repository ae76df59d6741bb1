// "Webhooks": the platform's calls to outside systems, created for a chosen
// user. The signing secret of a new webhook is shown once and forgotten when
// its dialog closes.

import { useCallback, useEffect, useId, useState } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { formatDateTime } from "../../ui/format";
import { AdminModal, AskDialog, CloseButtonRow } from "../../ui/AskDialog";
import { ReadFailed } from "../../ui/ReadFailed";
import { TextButton } from "../../ui/TextButton";
import { integrationsService as defaultService, type IntegrationsService } from "./integrationsService";
import { WEBHOOK_EVENT_LABELS, webhookEventLabel, type Webhook, type WebhookDelivery } from "./integrations";
import { SecretDialog } from "./SecretDialog";
import { DataTable } from "../common/DataTable";
import { shellTexts } from "../common/texts";
import { webhookTexts as T } from "./texts";
import { UserPicker } from "../users/UserPicker";
import { refusalText, type AdminUser } from "../users/users";
import { DialogFooterButtons } from "../../ui/DialogFooterButtons";
import { SmallButton } from "../common/SmallButton";

const errorMessage = (error: unknown): string => (typeof error === "string" ? error : refusalText(error, "", "message-first"));
const dateTime = (text: string | null | undefined): string | null => (text ? formatDateTime(new Date(text)) : null);

interface Form {
  userId: string;
  name: string;
  url: string;
  events: string[];
}

const EMPTY_FORM: Form = { userId: "", name: "", url: "", events: ["meeting.transcribed"] };

export const webhookFormReady = (form: Form): boolean => form.userId !== "" && form.url.trim() !== "" && form.events.length > 0;

function CreateWebhookDialog({
  users,
  eventNames,
  busy,
  onCancel,
  onCreate,
}: {
  users: readonly AdminUser[];
  eventNames: readonly string[];
  busy: boolean;
  onCancel: () => void;
  onCreate: (form: Form) => void;
}) {
  const ids = useId();
  const [form, setForm] = useState<Form>(EMPTY_FORM);
  const flip = (name: string) => setForm((was) => ({ ...was, events: was.events.includes(name) ? was.events.filter((e) => e !== name) : [...was.events, name] }));
  return (
    <AdminModal open title={T.create} onClose={onCancel} closable={!busy}>
      <UserPicker users={users} chosen={form.userId} onChoose={(userId) => setForm((was) => ({ ...was, userId }))} searchLabel={T.search} emptyChoice={T.pick} label={T.targetUser} />
      <label htmlFor={`${ids}-name`}>{T.name}</label>
      <input id={`${ids}-name`} className="admin-input" maxLength={100} value={form.name} onChange={(event) => setForm((was) => ({ ...was, name: event.target.value }))} />
      <label htmlFor={`${ids}-url`}>{T.url}</label>
      <input id={`${ids}-url`} className="admin-input" type="url" placeholder="https://" value={form.url} onChange={(event) => setForm((was) => ({ ...was, url: event.target.value }))} />
      <fieldset className="admin-fieldset">
        <legend>{T.events}</legend>
        {eventNames.map((name) => (
          <label key={name} className="admin-check">
            <input type="checkbox" checked={form.events.includes(name)} onChange={() => flip(name)} /> {webhookEventLabel(name)} <code>{name}</code>
          </label>
        ))}
      </fieldset>
      <DialogFooterButtons cancel={T.cancel} onCancel={onCancel} confirm={T.submit} onConfirm={() => onCreate(form)} busy={busy} blocked={!webhookFormReady(form)} />
    </AdminModal>
  );
}

function DeliveriesDialog({ deliveries, onClose }: { deliveries: WebhookDelivery[] | null; onClose: () => void }) {
  const dash = (value: string | number | null | undefined) => (value === null || value === undefined || value === "" ? "—" : String(value));
  return (
    <AdminModal open={deliveries !== null} title={T.historyTitle} onClose={onClose} wide>
      <DataTable columns={T.historyColumns} rows={deliveries ?? []} empty={deliveries ? T.historyEmpty : null} emptyMuted={false}>
        {(delivery) => (
          <tr key={delivery.id}>
            <td>{dateTime(delivery.delivered_at) ?? "—"}</td>
            <td>{dash(delivery.event_type)}</td>
            <td>
              <span role="img" aria-label={delivery.succeeded ? T.succeeded : T.failed}>
                {delivery.succeeded ? "✓" : "✗"}
              </span>
            </td>
            <td>{dash(delivery.status_code)}</td>
            <td>{delivery.response_ms == null ? "—" : `${delivery.response_ms}ms`}</td>
            <td>{dash(delivery.attempt)}</td>
            <td>{dash(delivery.error_message)}</td>
          </tr>
        )}
      </DataTable>
      <CloseButtonRow label={T.close} onClose={onClose} />
    </AdminModal>
  );
}

export default function WebhooksTab({ users, service = defaultService }: { users: readonly AdminUser[]; service?: IntegrationsService }) {
  const notify = useNotification();
  const [webhooks, setWebhooks] = useState<Webhook[]>([]);
  const [listFailed, setListFailed] = useState(false);
  const [eventNames, setEventNames] = useState<string[]>(Object.keys(WEBHOOK_EVENT_LABELS));
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState(false);
  const [secret, setSecret] = useState<string | null>(null);
  const [toDelete, setToDelete] = useState<Webhook | null>(null);
  const [deliveries, setDeliveries] = useState<WebhookDelivery[] | null>(null);

  const load = useCallback(() => {
    service.listWebhooks().then(
      (list) => {
        setWebhooks(list);
        setListFailed(false);
      },
      (error: unknown) => {
        pageLogger.warn(T.listFailed, error);
        setListFailed(true);
      },
    );
  }, [service]);

  useEffect(() => {
    void Promise.resolve().then(load);
    service.listWebhookEvents().then(
      (names) => {
        if (names.length > 0) setEventNames(names);
      },
      () => undefined,
    );
  }, [load, service]);

  const create = (form: Form) => {
    setBusy(true);
    service
      .createWebhook(form.userId, { name: form.name.trim() === "" ? null : form.name.trim(), url: form.url.trim(), events: form.events })
      .then((reply) => {
        setCreating(false);
        load();
        if (typeof reply?.secret === "string") setSecret(reply.secret);
      })
      .catch((error: unknown) => notify.showErrorPopup(shellTexts.error, T.error(errorMessage(error))))
      .finally(() => setBusy(false));
  };

  const toggle = (webhook: Webhook) => {
    service.toggleWebhook(String(webhook.id), webhook.is_active !== true).then(load, (error: unknown) => pageLogger.warn(T.actionFailed, error));
  };

  const test = (webhook: Webhook) => {
    service.testWebhook(String(webhook.id)).then(
      (reply) => {
        if (reply?.ok) notify.showSuccessPopup(shellTexts.success, T.testOk(reply.status_code));
        else notify.showErrorPopup(shellTexts.error, T.testFailed(reply?.error || String(reply?.status_code ?? "")));
      },
      (error: unknown) => notify.showErrorPopup(shellTexts.error, T.error(errorMessage(error))),
    );
  };

  const showDeliveries = (webhook: Webhook) => {
    service.listDeliveries(String(webhook.id)).then(setDeliveries, (error: unknown) => {
      pageLogger.warn(T.actionFailed, error);
      setDeliveries([]);
    });
  };

  const remove = () => {
    const webhook = toDelete;
    setToDelete(null);
    if (!webhook) return;
    service.deleteWebhook(String(webhook.id)).then(load, (error: unknown) => pageLogger.warn(T.actionFailed, error));
  };

  return (
    <section className="admin-card admin-tight">
      <div className="admin-toolbar">
        <h2>{T.title}</h2>
        <TextButton className="admin-button admin-button--primary" onClick={() => setCreating(true)} label={T.create} />
      </div>
      <p>{T.intro}</p>
      {webhooks.length === 0 && listFailed ? (
        <ReadFailed text={T.listUnread} onRetry={load} className="admin-error" buttonClassName="admin-button" />
      ) : (
        <DataTable columns={T.columns} rows={webhooks} empty={T.empty} emptyMuted={false}>
          {(webhook) => (
            <tr key={webhook.id}>
              <td>{webhook.name || T.unnamed}</td>
              <td>{webhook.user_email || String(webhook.user_id ?? "").slice(0, 8)}</td>
              <td className="admin-cell--wrap">{webhook.url}</td>
              <td>{(webhook.events ?? []).map(webhookEventLabel).join(", ")}</td>
              <td>
                {webhook.is_active ? T.active : T.inactive}
                {(webhook.failure_count ?? 0) > 0 ? ` · ${T.failures(webhook.failure_count ?? 0)}` : ""}
              </td>
              <td>{dateTime(webhook.last_success_at) ?? T.never}</td>
              <td className="admin-actions">
                <SmallButton onClick={() => showDeliveries(webhook)}>{T.deliveries}</SmallButton>
                <SmallButton onClick={() => test(webhook)}>{T.test}</SmallButton>
                <SmallButton onClick={() => toggle(webhook)}>{webhook.is_active ? T.disable : T.enable}</SmallButton>
                <SmallButton onClick={() => setToDelete(webhook)} danger>
                  {T.remove}
                </SmallButton>
              </td>
            </tr>
          )}
        </DataTable>
      )}
      {creating ? <CreateWebhookDialog users={users} eventNames={eventNames} busy={busy} onCancel={() => setCreating(false)} onCreate={create} /> : null}
      <SecretDialog title={T.secretTitle} hint={T.secretHint} secret={secret} copyLabel={T.copy} copiedLabel={T.copied} closeLabel={T.close} onClose={() => setSecret(null)} />
      <DeliveriesDialog deliveries={deliveries} onClose={() => setDeliveries(null)} />
      <AskDialog open={toDelete !== null} title={T.removeAsk} yesLabel={T.remove} onYes={remove} onNo={() => setToDelete(null)} />
    </section>
  );
}
