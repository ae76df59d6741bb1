// The choice that finishes a pending connection: the calendar, the
// documents or the workspace. It cannot be dismissed: "Annuler" asks once
// more, then drops the pending connection at the service.

import { useState } from "react";

import { connectedAppsService, type PendingConnection } from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { finalisationRequest, initialChoice, type FinalisationChoice } from "./connectionRules";
import { connectionDisplayName } from "./ConnectionConfirmation";
import { ConnectionsModal } from "./ConnectionsModal";
import "./connections.css";
import { finalisationTexts as texts } from "./texts";

export interface PendingConnectionDialogProps {
  pending: PendingConnection;
  clientId: string;
  onResolved: (appId: string) => void;
  onCancelled: () => void;
}

export function PendingConnectionDialog({ pending, clientId, onResolved, onCancelled }: PendingConnectionDialogProps) {
  const notifications = useNotification();
  const [choice, setChoice] = useState<FinalisationChoice | null>(() => initialChoice(pending));
  const [sending, setSending] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [askedCancel, setAskedCancel] = useState(false);
  const [shownId, setShownId] = useState(pending.id);

  // Another pending connection starts afresh.
  if (shownId !== pending.id) {
    setShownId(pending.id);
    setChoice(initialChoice(pending));
    setAskedCancel(false);
    setProblem(null);
  }

  async function submit() {
    if (!choice || sending) return;
    const request = finalisationRequest(pending, clientId, choice);
    if ("problem" in request) {
      fail(request.problem);
      return;
    }
    setSending(true);
    try {
      await connectedAppsService.finalise(request.path, request.fields);
      setSending(false);
      onResolved(pending.app_id);
    } catch (error) {
      setSending(false);
      fail(error instanceof Error && error.message ? error.message : texts.failed);
    }
  }

  function fail(text: string) {
    setProblem(text);
    notifications.showErrorPopup(texts.errorTitle, text);
  }

  async function cancel() {
    if (!askedCancel) {
      setAskedCancel(true);
      return;
    }
    try {
      await connectedAppsService.cancelPending(pending, clientId);
    } catch (error) {
      pageLogger.warn(texts.cancelFailedLog, error);
    }
    onCancelled();
  }

  return (
    <ConnectionsModal
      title={texts.title(connectionDisplayName(pending.app_id))}
      text={texts.subtitle}
      className="connections-finalisation"
      footer={
        <>
          <button type="button" className="connections-button" onClick={() => void cancel()}>
            {askedCancel ? texts.cancelReally : texts.cancel}
          </button>
          <button type="button" className="connections-button connections-button--main" disabled={sending} aria-busy={sending} onClick={() => void submit()}>
            {sending ? <span className="connections-spinner" aria-hidden="true" /> : null}
            {texts.connect}
          </button>
        </>
      }
    >
      {choice === null ? <p>{texts.unavailable(pending.app_id)}</p> : <ChoiceBody key={pending.id} pending={pending} choice={choice} onChoice={setChoice} />}
      {problem ? (
        <p className="connections-problem" role="alert">
          {problem}
        </p>
      ) : null}
    </ConnectionsModal>
  );
}

function ChoiceBody({ pending, choice, onChoice }: { pending: PendingConnection; choice: FinalisationChoice; onChoice: (next: FinalisationChoice) => void }) {
  const [search, setSearch] = useState("");
  if (choice.kind === "calendar") {
    const calendars = pending.picker_data?.calendars ?? [];
    return (
      <label className="connections-form">
        <span>{texts.calendar}</span>
        <select value={choice.calendarId ?? ""} onChange={(event) => onChoice({ kind: "calendar", calendarId: event.target.value || null })}>
          {calendars.map((calendar) => (
            <option key={calendar.id} value={calendar.id}>
              {calendar.name}
            </option>
          ))}
        </select>
        <small>{pending.app_id === "outlookcal" ? texts.calendarHelpOutlook : texts.calendarHelpGoogle}</small>
      </label>
    );
  }
  if (choice.kind === "workspace") {
    return (
      <div>
        <strong>{texts.workspace}</strong>
        <p>{pending.picker_data?.workspace_name || texts.workspaceDefault}</p>
        <p className="connections-note">{texts.workspaceNote}</p>
      </div>
    );
  }
  const documents = pending.picker_data?.documents ?? [];
  const wanted = search.trim().toLowerCase();
  const shown = documents.filter((doc) => wanted === "" || doc.title.toLowerCase().includes(wanted));
  const toggle = (id: string) => onChoice({ ...choice, docIds: choice.docIds.includes(id) ? choice.docIds.filter((held) => held !== id) : [...choice.docIds, id] });
  return (
    <div className="connections-form">
      <p className="connections-note">{texts.docsHelp}</p>
      <fieldset>
        <label>
          <input type="radio" name="docs-mode" checked={choice.mode === "all"} onChange={() => onChoice({ ...choice, mode: "all" })} />
          <span>
            {texts.docsAll} <em>{texts.docsRecommended}</em>
          </span>
          <small>{texts.docsAllNote}</small>
        </label>
        <label>
          <input type="radio" name="docs-mode" checked={choice.mode === "scoped"} onChange={() => onChoice({ ...choice, mode: "scoped" })} />
          <span>{texts.docsScoped}</span>
          <small>{texts.docsScopedNote}</small>
        </label>
      </fieldset>
      {choice.mode === "scoped" ? (
        <>
          <input type="search" aria-label={texts.docsSearch} placeholder={texts.docsSearch} value={search} onChange={(event) => setSearch(event.target.value)} />
          <span>{texts.docsChosen(choice.docIds.length)}</span>
          {shown.length === 0 ? (
            <p>{texts.docsNone}</p>
          ) : (
            <ul className="connections-documents">
              {shown.map((doc) => (
                <li key={doc.id}>
                  <label>
                    <input type="checkbox" checked={choice.docIds.includes(doc.id)} onChange={() => toggle(doc.id)} />
                    <span>{doc.title}</span>
                    {doc.modified_time ? <small>{doc.modified_time.slice(0, 10)}</small> : null}
                  </label>
                </li>
              ))}
            </ul>
          )}
        </>
      ) : null}
    </div>
  );
}
