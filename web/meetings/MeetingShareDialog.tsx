// The meeting share dialog: share ids typed as chips, contacts ticked from
// the list, the role (capped at the sharer's own) and the transcript flag.
// A reader share of a meeting without summary is refused before any call.
// Its state is reset 200 ms after it closes, however it closed.

import { useEffect, useId, useRef, useState } from "react";

import type { Contact } from "../data";
import { ownPicture } from "../shell/imageUrls";
import { ConfirmationDialog } from "../ui/ConfirmationDialog";
import { Dialog } from "../ui/Dialog";
import "./meetingDetail.css";
import { addChip, canShare, cappedRole, isShareBlocked, matchingContacts, recipients, toggleSelected, type MeetingRole } from "./shareDialogRules";
import { shareDialogTexts as T } from "./texts";

export const RESET_AFTER_CLOSE_MS = 200;

export interface MeetingShareDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  meetingTitle: string;
  contacts: readonly Contact[];
  onShare: (shareIds: string[], grant: { role: MeetingRole; includeTranscript: boolean }) => Promise<void>;
  hasTranscript?: boolean;
  hasSummary?: boolean;
  maxRole?: MeetingRole;
  narrow?: boolean;
}

export function MeetingShareDialog({ open, onOpenChange, meetingTitle, contacts, onShare, hasTranscript = true, hasSummary = true, maxRole = "editor", narrow = false }: MeetingShareDialogProps) {
  const id = useId();
  const [typed, setTyped] = useState("");
  const [chips, setChips] = useState<string[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [query, setQuery] = useState("");
  const [chosenRole, setRole] = useState<MeetingRole>("reader");
  const [includeTranscript, setIncludeTranscript] = useState(false);
  const [sharing, setSharing] = useState(false);
  const [failedPictures, setFailedPictures] = useState<string[]>([]);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open) {
      panel.current?.querySelector<HTMLInputElement>("input")?.focus();
      return undefined;
    }
    const timer = setTimeout(() => {
      setTyped("");
      setChips([]);
      setSelected([]);
      setQuery("");
      setRole("reader");
      setIncludeTranscript(false);
      setSharing(false);
      setFailedPictures([]);
    }, RESET_AFTER_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [open]);

  if (!open) return null;

  const role = cappedRole(chosenRole, maxRole);
  const blocked = isShareBlocked(hasSummary, role);
  const count = selected.length + chips.length;
  const close = () => {
    if (!sharing) onOpenChange(false);
  };

  const addTyped = () => {
    setChips(addChip(chips, selected, typed));
    setTyped("");
  };

  const share = async () => {
    if (!canShare(count, sharing, blocked)) return;
    setSharing(true);
    try {
      await onShare(recipients(selected, chips), { role, includeTranscript: hasTranscript && includeTranscript });
    } catch {
      setSharing(false);
      return;
    }
    setSelected([]);
    setChips([]);
    setQuery("");
    setTyped("");
    setRole("reader");
    setIncludeTranscript(false);
    setSharing(false);
    onOpenChange(false);
  };

  const help = maxRole === "reader" ? T.readerOnly : role === "reader" ? T.readerHelp : T.editorHelp;
  const shown = matchingContacts(contacts, query);
  const shareLabel = sharing ? (narrow ? T.sharingNarrow : T.sharing) : narrow ? T.shareNarrow : T.share(count);

  return (
    <Dialog onClose={close} labelledBy={`${id}-title`} className="detail-dialog share-dialog" boxRef={panel}>
      <h2 id={`${id}-title`}>
        <span aria-hidden="true">⤴ </span>
        {T.title}
      </h2>
      <p className="detail-muted">{meetingTitle}</p>

      <label htmlFor={`${id}-typed`}>{T.byShareId}</label>
      <div className="share-row">
        <input
          id={`${id}-typed`}
          value={typed}
          placeholder={T.shareIdPlaceholder}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              addTyped();
            }
          }}
        />
        <button type="button" onClick={addTyped}>
          {T.addShareId}
        </button>
      </div>
      {chips.length > 0 ? (
        <ul className="share-chips" aria-label={T.byShareId}>
          {chips.map((chip) => (
            <li key={chip}>
              {chip}
              <button type="button" aria-label={T.removeChip(chip)} onClick={() => setChips(chips.filter((c) => c !== chip))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}

      {contacts.length > 0 ? (
        <>
          <label htmlFor={`${id}-search`}>{T.orContacts}</label>
          <input id={`${id}-search`} value={query} placeholder={T.searchContacts} onChange={(event) => setQuery(event.target.value)} />
          <ul className="share-contacts">
            {shown.length === 0 ? <li className="detail-muted">{T.noContact}</li> : null}
            {shown.map((contact) => {
              const shareId = contact.contact_share_id ?? "";
              const name = contact.contact_name ?? shareId;
              const picture = ownPicture(contact.contact_profile_picture);
              return (
                <li key={contact.id}>
                  <label>
                    {picture && !failedPictures.includes(contact.id) ? (
                      <img src={picture} alt="" onError={() => setFailedPictures((failed) => [...failed, contact.id])} />
                    ) : (
                      <span className="share-initial" aria-hidden="true">
                        {name.charAt(0).toUpperCase()}
                      </span>
                    )}
                    <span>
                      {name}
                      <span className="detail-muted"> {shareId}</span>
                    </span>
                    <input type="checkbox" checked={shareId !== "" && selected.includes(shareId)} disabled={shareId === ""} onChange={() => setSelected(toggleSelected(selected, shareId))} />
                  </label>
                </li>
              );
            })}
          </ul>
        </>
      ) : null}

      <fieldset className="share-roles">
        <legend>{T.permissions}</legend>
        <button type="button" aria-pressed={role === "reader"} onClick={() => setRole("reader")}>
          {T.reader}
        </button>
        <button type="button" aria-pressed={role === "editor"} disabled={maxRole === "reader"} onClick={() => setRole("editor")}>
          {T.editor}
        </button>
        <p className="detail-muted">{help}</p>
      </fieldset>

      {hasTranscript ? (
        <label className="share-toggle">
          <input type="checkbox" role="switch" checked={includeTranscript} onChange={(event) => setIncludeTranscript(event.target.checked)} />
          <span>
            {T.includeTranscript}
            <span className="detail-muted"> {T.includeTranscriptHelp}</span>
          </span>
        </label>
      ) : null}

      {blocked ? (
        <div className="share-blocked" role="alert">
          <strong>{T.blockedTitle}</strong>
          <p>{T.blockedText}</p>
        </div>
      ) : null}

      <div className="detail-dialog-buttons">
        <button type="button" disabled={sharing} onClick={close}>
          {T.cancel}
        </button>
        <button type="button" className="detail-primary" disabled={!canShare(count, sharing, blocked)} onClick={() => void share()}>
          {sharing ? <span className="kit-spinner kit-spinner--small export-menu-spinner" aria-hidden="true" /> : null}
          {shareLabel}
        </button>
      </div>
    </Dialog>
  );
}

const SHARE_PARTICLES = [
  [40, -85, 0],
  [-45, -95, 0.05],
  [55, -65, 0.1],
  [-60, -75, 0.15],
  [30, -105, 0.2],
  [-35, -90, 0.25],
  [65, -80, 0.3],
  [-50, -100, 0.35],
] as const;

function SharePictogram() {
  return (
    <svg viewBox="0 0 24 24" width={36} height={36} aria-hidden="true" fill="none" style={{ stroke: "var(--text-on-color)" }} strokeWidth={2.5} strokeLinecap="round">
      <circle cx="18" cy="5" r="3" />
      <circle cx="6" cy="12" r="3" />
      <circle cx="18" cy="19" r="3" />
      <path d="M8.6 13.5l6.8 4M15.4 6.5l-6.8 4" />
    </svg>
  );
}

// The green confirmation once a meeting is shared.
export function ShareValidation({ show, onComplete }: { show: boolean; onComplete: () => void }) {
  return (
    <ConfirmationDialog
      open={show}
      onClose={onComplete}
      display="icon"
      color="#10b981"
      secondaryColor="#10b981"
      particleColors={["#10b981", "#10b981", "#059669", "#047857", "#6EE7B7", "#5EEAD4", "#2DD4BF", "#14B8A6"]}
      particles={{ count: SHARE_PARTICLES.length, stagger: 0.05 }}
      ripples={{
        rings: [
          { scale: 2.2, duration: 1, delay: 0 },
          { scale: 2.5, duration: 1.3, delay: 0.15 },
        ],
      }}
      sound="save"
      closeDelay={2500}
      exitDelay={500}
      icon={<SharePictogram />}
    />
  );
}
