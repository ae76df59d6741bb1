// The connections page's dialogs: an application's details, the Odoo
// instance form, the WhatsApp QR code and the suggestion settings.

import { useEffect, useId, useRef, useState, type SyntheticEvent } from "react";

import { connectedAppsService, type SupportedApp } from "../data";
import { ownPicture } from "../shell/imageUrls";
import { pageLogger } from "../shell/pageLogger";
import {
  appsStepperLabel,
  appsStepperMinus,
  appsStepperMinusDisabled,
  appsStepperPlus,
  appsStepperShowsAll,
  catalogueEntry,
  EMPTY_ODOO_FORM,
  endpointGroups,
  odooFormFields,
  odooFormProblem,
  odooReplyProblem,
  PER_APP_MAX,
  PER_APP_MIN,
  statusText,
  WHATSAPP_POLL_MS,
  WHATSAPP_POLLS,
  type CardState,
  type OdooForm,
  type SuggestionPreferences,
} from "./connectionRules";
import { ConnectionsModal } from "./ConnectionsModal";
import { connectionCategories, connectionsTexts as texts } from "./texts";

export function AppLogo({ app, size = 40 }: { app: Pick<SupportedApp, "name" | "image_url">; size?: number }) {
  const [failed, setFailed] = useState(false);
  const logo = ownPicture(app.image_url);
  if (!logo || failed) return <span className="connections-logo connections-logo--none" style={{ width: size, height: size }} aria-hidden="true" />;
  return <img className="connections-logo" src={logo} alt="" width={size} height={size} onError={() => setFailed(true)} />;
}

// A heading and the lines it lists.
function ListedLines({ title, lines }: { title: string; lines: readonly string[] }) {
  return (
    <>
      <h3>{title}</h3>
      <ul>
        {lines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
    </>
  );
}

export function AppDetailsDialog({ app, state, onClose, onAction }: { app: SupportedApp; state: CardState; onClose: () => void; onAction: () => void }) {
  const entry = catalogueEntry(app.id);
  const groups = endpointGroups(app);
  const action = state === "expired" ? texts.action.reconnect : state === "connected" ? texts.action.disconnect : state === "soon" ? texts.action.unavailable : texts.action.connect;
  return (
    <ConnectionsModal
      title={app.name}
      onEscape={onClose}
      className="connections-details"
      footer={
        <>
          <button type="button" className="connections-button" onClick={onClose}>
            {texts.detailsDialog.close}
          </button>
          <button type="button" className="connections-button connections-button--main" disabled={state === "soon" || state === "pending"} onClick={onAction}>
            {action}
          </button>
        </>
      }
    >
      <div className="connections-details__head">
        <AppLogo app={app} size={48} />
        <span className="connections-category">{connectionCategories[entry.category]}</span>
        <span className={`connections-status connections-status--${state}`}>{statusText(state)}</span>
      </div>
      <p>{entry.long}</p>
      {groups ? (
        <>
          <ListedLines title={texts.detailsDialog.actions(groups.actions.length)} lines={groups.actions} />
          {groups.reads.length > 0 ? (
            <>
              <ListedLines title={texts.detailsDialog.reads(groups.reads.length)} lines={groups.reads} />
              <p className="connections-note">{texts.detailsDialog.readsNote}</p>
            </>
          ) : null}
        </>
      ) : (
        <ListedLines title={texts.detailsDialog.can} lines={entry.capabilities} />
      )}
      <ListedLines title={texts.detailsDialog.permissions} lines={entry.permissions} />
      <p className="connections-note">{texts.detailsDialog.permissionsNote}</p>
      {entry.site ? (
        <a href={entry.site} target="_blank" rel="noopener noreferrer">
          {texts.detailsDialog.learnMore(app.name)}
        </a>
      ) : null}
    </ConnectionsModal>
  );
}

const ODOO_DOCS = "https://www.odoo.com/documentation/latest/developer/reference/external_api.html#api-keys";

export function OdooDialog({ clientId, onConnected, onCancel, popups }: { clientId: string; onConnected: () => void; onCancel: () => void; popups: DialogPopups }) {
  const [form, setForm] = useState<OdooForm>(EMPTY_ODOO_FORM);
  const [problem, setProblem] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const field = (key: keyof OdooForm) => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => setForm((held) => ({ ...held, [key]: event.target.value })),
  });

  async function submit(event: SyntheticEvent) {
    event.preventDefault();
    if (sending) return;
    const wrong = odooFormProblem(form);
    setProblem(wrong);
    if (wrong) return;
    setSending(true);
    try {
      const reply = await connectedAppsService.submitOdoo(odooFormFields(form, clientId));
      const refused = odooReplyProblem(reply.status, reply.text);
      if (refused !== null) {
        setProblem(refused || texts.odoo.failed);
        return;
      }
      popups.success(texts.odoo.connected, texts.odoo.connectedText);
      onConnected();
    } catch (error) {
      // The message alone: the form (and its key) never reaches the log.
      const message = error instanceof Error ? error.message : "";
      pageLogger.error(texts.log.odoo, message);
      setProblem(message || texts.odoo.network);
    } finally {
      setSending(false);
    }
  }

  return (
    <ConnectionsModal title={texts.odoo.title} text={texts.odoo.text} onEscape={sending ? undefined : onCancel} className="connections-odoo">
      <div className="connections-help">
        <strong>{texts.odoo.howTo}</strong>
        <ol>
          {texts.odoo.steps.map((step) => (
            <li key={step}>{step}</li>
          ))}
        </ol>
        <a href={ODOO_DOCS} target="_blank" rel="noopener noreferrer">
          {texts.odoo.docs}
        </a>
      </div>
      <form className="connections-form" onSubmit={(event) => void submit(event)} noValidate>
        <label>
          <span>{texts.odoo.url}</span>
          <input type="url" placeholder="https://mon-entreprise.odoo.com" autoComplete="off" {...field("instanceUrl")} />
          <small>{texts.odoo.urlHint}</small>
        </label>
        <label>
          <span>{texts.odoo.database}</span>
          <input type="text" placeholder="mon-entreprise" autoComplete="off" {...field("database")} />
          <small>{texts.odoo.databaseHint}</small>
        </label>
        <label>
          <span>{texts.odoo.email}</span>
          <input type="email" autoComplete="off" {...field("email")} />
        </label>
        <label>
          <span>{texts.odoo.apiKey}</span>
          <input type="password" className="connections-mono" autoComplete="off" {...field("apiKey")} />
        </label>
        {problem ? (
          <p className="connections-problem" role="alert">
            {problem}
          </p>
        ) : null}
        <div className="connections-modal__footer">
          <button type="button" className="connections-button" onClick={onCancel}>
            {texts.odoo.cancel}
          </button>
          <button type="submit" className="connections-button connections-button--main" disabled={sending} aria-busy={sending}>
            {sending ? texts.odoo.submitting : texts.odoo.submit}
          </button>
        </div>
      </form>
    </ConnectionsModal>
  );
}

export interface DialogPopups {
  success: (title: string, text: string) => void;
  error: (title: string, text: string) => void;
}

const WHATSAPP_SUCCESS_MS = 900;

// The status line of a poll that brought neither the connection nor an error.
export function whatsAppWaitingText(polls: number, hasQr: boolean): string {
  if (hasQr) return texts.whatsapp.scanWaiting;
  if (polls <= 3) return texts.whatsapp.preparing;
  if (polls <= 9) return texts.whatsapp.generating;
  return texts.whatsapp.reconnecting;
}

export const whatsAppImage = (value: string): string => (value.startsWith("data:") ? value : `data:image/png;base64,${value}`);

export function WhatsAppDialog({ clientId, onConnected, onCancel, popups }: { clientId: string; onConnected: () => void; onCancel: () => void; popups: DialogPopups }) {
  const [status, setStatus] = useState(texts.whatsapp.preparing);
  const [qr, setQr] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const stop = useRef<() => void>(() => undefined);
  const connected = useRef(onConnected);
  useEffect(() => {
    connected.current = onConnected;
  });

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let polls = 0;
    let hasQr = false;
    stop.current = () => {
      live = false;
      clearTimeout(timer);
    };
    const poll = async () => {
      if (!live) return;
      polls += 1;
      if (polls > WHATSAPP_POLLS) {
        setProblem(texts.whatsapp.timeout);
        return;
      }
      try {
        const reply = await connectedAppsService.whatsAppStatus(clientId);
        if (!live) return;
        if (reply.connected) {
          live = false;
          setDone(true);
          setStatus(texts.whatsapp.connected);
          timer = setTimeout(() => {
            popups.success(texts.whatsapp.connectedTitle, texts.whatsapp.connectedText);
            connected.current();
          }, WHATSAPP_SUCCESS_MS);
          return;
        }
        if (reply.qr_base64) {
          hasQr = true;
          setQr(whatsAppImage(reply.qr_base64));
          setProblem(null);
        }
        if (reply.error && reply.error_message) {
          setProblem(reply.error_message);
          setStatus(texts.whatsapp.impossible);
        } else setStatus(whatsAppWaitingText(polls, hasQr));
      } catch {
        if (!live) return;
        if (polls >= 3) setProblem(texts.whatsapp.slow);
      }
      if (live) timer = setTimeout(() => void poll(), WHATSAPP_POLL_MS);
    };
    connectedAppsService
      .prepareWhatsApp(clientId)
      .catch((error: unknown) => pageLogger.warn(texts.whatsapp.prepareFailedLog, error))
      .finally(() => void poll());
    return () => stop.current();
  }, [clientId, popups]);

  return (
    <ConnectionsModal
      title={texts.whatsapp.title}
      text={texts.whatsapp.text}
      className="connections-whatsapp"
      footer={
        <button
          type="button"
          className="connections-button"
          disabled={done}
          onClick={() => {
            stop.current();
            onCancel();
          }}
        >
          {done ? texts.whatsapp.done : texts.whatsapp.cancel}
        </button>
      }
    >
      <div className="connections-qr">
        {qr ? (
          <img src={qr} alt={texts.whatsapp.qr} width={220} height={220} />
        ) : (
          <span className="connections-qr__wait">
            <span className="connections-spinner" aria-hidden="true" />
            {texts.whatsapp.qrWaiting}
          </span>
        )}
      </div>
      <p className="connections-qr__status" role="status">
        {done ? <span aria-hidden="true">✓ </span> : null}
        {status}
      </p>
      {problem ? <p className="connections-problem">{problem}</p> : null}
      <strong>{texts.whatsapp.howTo}</strong>
      <ol>
        {texts.whatsapp.steps.map((step) => (
          <li key={step}>{step}</li>
        ))}
      </ol>
    </ConnectionsModal>
  );
}

export function SuggestionSettingsDialog({
  saved,
  connectedCount,
  onClose,
  onSave,
}: {
  saved: SuggestionPreferences;
  connectedCount: number;
  onClose: () => void;
  onSave: (next: SuggestionPreferences) => void;
}) {
  const [perApp, setPerApp] = useState(saved.maxPerApp);
  const [apps, setApps] = useState<number | null>(saved.maxApps);
  return (
    <ConnectionsModal
      title={texts.prefs.title}
      text={texts.prefs.text}
      onEscape={onClose}
      footer={
        <>
          <button type="button" className="connections-button" onClick={onClose}>
            {texts.prefs.cancel}
          </button>
          <button type="button" className="connections-button connections-button--main" onClick={() => onSave({ maxPerApp: perApp, maxApps: apps })}>
            {texts.prefs.save}
          </button>
        </>
      }
    >
      <Stepper
        label={texts.prefs.perApp}
        hint={texts.prefs.perAppText}
        value={String(perApp)}
        minusDisabled={perApp <= PER_APP_MIN}
        plusDisabled={perApp >= PER_APP_MAX}
        onMinus={() => setPerApp((n) => Math.max(PER_APP_MIN, n - 1))}
        onPlus={() => setPerApp((n) => Math.min(PER_APP_MAX, n + 1))}
      />
      <Stepper
        label={texts.prefs.apps}
        hint={texts.prefs.appsText}
        value={appsStepperLabel(apps, connectedCount)}
        minusDisabled={appsStepperMinusDisabled(apps, connectedCount)}
        plusDisabled={appsStepperShowsAll(apps, connectedCount)}
        onMinus={() => setApps((n) => appsStepperMinus(n, connectedCount))}
        onPlus={() => setApps((n) => appsStepperPlus(n, connectedCount))}
      />
    </ConnectionsModal>
  );
}

function Stepper(props: { label: string; hint: string; value: string; minusDisabled: boolean; plusDisabled: boolean; onMinus: () => void; onPlus: () => void }) {
  const id = useId();
  return (
    <div className="connections-stepper" role="group" aria-labelledby={id}>
      <div>
        <strong id={id}>{props.label}</strong>
        <small>{props.hint}</small>
      </div>
      <button type="button" className="connections-button" aria-label={`${texts.prefs.minus} : ${props.label}`} disabled={props.minusDisabled} onClick={props.onMinus}>
        −
      </button>
      <output aria-live="polite">{props.value}</output>
      <button type="button" className="connections-button" aria-label={`${texts.prefs.plus} : ${props.label}`} disabled={props.plusDisabled} onClick={props.onPlus}>
        +
      </button>
    </div>
  );
}
