// One meeting of the list: its state, its title (renamed in place), its
// folders, who shared it, its age, length and participants, the actions
// proposed for it, and its own actions. A click outside the card's
// controls opens the meeting.

import { memo, useState, type KeyboardEvent, type MouseEvent } from "react";

import { meetingService, TITLE_LIMIT, useDataStore, type Meeting } from "../data";
import { MeetingSuggestionMarks } from "../suggestions";
import { useCardExports } from "./CardExportMenu";
import { CardFolders } from "./CardFolders";
import { ExportMenu, type ExportMenuItem } from "./ExportMenu";
import { avatarNumber, canGenerate, cardAge, cardBadge, cardState, createdMs, formatLength, isDemoMeeting, meetingLength, shareRole, titleOf } from "./exchangesRules";
import { exchangesTexts as T } from "./texts";

// Colours of the participants' avatars.
export const AVATAR_FRAMES = ["#2563eb", "#7c3aed", "#059669", "#d97706", "#db2777", "#0891b2", "#dc2626", "#4f46e5", "#65a30d", "#9333ea"];

export interface CardActions {
  onOpen: (meeting: Meeting, tab?: "summary", from?: HTMLElement) => void;
  onShare: (meeting: Meeting) => void;
  onDelete: (meeting: Meeting) => void;
  onError: (title: string, text: string) => void;
  onSuccess: (title: string, text: string) => void;
}

const INTERACTIVE = "button, a, input, textarea, select, [role=menu], [role=menuitem], [data-popover]";

function StateIcon({ meeting }: { meeting: Meeting }) {
  const state = cardState(meeting);
  return <span className={`card-state card-state-${state}`} role="img" aria-label={T.stateLabels[state]} />;
}

function TitleField({ meeting, actions }: { meeting: Meeting; actions: CardActions }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const shown = titleOf(meeting) || T.untitled;

  const save = async () => {
    setEditing(false);
    const next = text.trim();
    if (!next || next === titleOf(meeting)) return;
    const previous = { title: meeting.title, name: meeting.name };
    useDataStore.getState().updateMeeting(meeting.id, { title: next, name: next });
    try {
      await meetingService.updateMeetingTitle(meeting.id, next);
      actions.onSuccess(T.titleChanged, T.titleChangedText);
    } catch {
      useDataStore.getState().updateMeeting(meeting.id, previous);
      actions.onError(T.error, T.titleFailed);
    }
  };

  if (editing) {
    return (
      <input
        className="card-title-field"
        aria-label={T.titleField}
        value={text}
        maxLength={TITLE_LIMIT}
        autoFocus
        onChange={(event) => setText(event.target.value)}
        onBlur={() => void save()}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.key === "Enter") void save();
          else if (event.key === "Escape") setEditing(false);
        }}
      />
    );
  }
  return (
    <button
      type="button"
      className="card-title"
      aria-label={T.editTitle(shown)}
      onClick={() => {
        setText(titleOf(meeting));
        setEditing(true);
      }}
    >
      {shown}
    </button>
  );
}

function Participants({ meeting }: { meeting: Meeting }) {
  const count = typeof meeting.speakers_count === "number" ? meeting.speakers_count : 0;
  const shown = Math.min(3, count);
  return (
    <span className="card-participants">
      {Array.from({ length: shown }, (_, k) => (
        <span key={k} className="card-avatar" data-avatar={avatarNumber(meeting.id, k)} style={{ borderColor: AVATAR_FRAMES[k % AVATAR_FRAMES.length] }} aria-hidden="true" />
      ))}
      {count > 3 ? <span className="card-avatar-more">{`+${count - 3}`}</span> : null}
      <span>{T.participants(count > 0 ? count : null)}</span>
    </span>
  );
}

export interface MeetingCardProps {
  meeting: Meeting;
  now: number;
  actions: CardActions;
  // The card's place among the cards loaded, told to assistive technology:
  // a long list draws only the cards in view.
  position?: number;
  setSize?: number;
}

function MeetingCardView({ meeting, now, actions, position, setSize }: MeetingCardProps) {
  const title = titleOf(meeting) || T.untitled;
  const length = meetingLength(meeting);
  const badge = cardBadge(meeting);
  const created = createdMs(meeting);
  const shared = meeting.is_shared === true;
  const exports = useCardExports(meeting, actions.onError);
  // Focus comes back to the card the press was made in.
  const generate = (from: Element | null) => actions.onOpen(meeting, "summary", (from?.closest("article") as HTMLElement | null) ?? undefined);
  const atOnce = (act: () => void) => () => {
    act();
    return Promise.resolve();
  };
  // On a narrow window the card's actions sit in one menu.
  const narrowItems: ExportMenuItem[] = [
    ...(canGenerate(meeting) ? [{ id: "generate", label: T.generate, run: atOnce(() => generate(document.activeElement)) }] : []),
    { id: "share", label: shared ? T.reshare : T.share, run: atOnce(() => actions.onShare(meeting)) },
    ...exports.short,
    ...(shared ? [] : [{ id: "delete", label: T.delete, separated: true, run: atOnce(() => actions.onDelete(meeting)) }]),
  ];

  const onClick = (event: MouseEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    if (target.closest(INTERACTIVE) && target.closest(INTERACTIVE) !== event.currentTarget) return;
    actions.onOpen(meeting, undefined, event.currentTarget);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === "Enter" && event.target === event.currentTarget) {
      event.preventDefault();
      actions.onOpen(meeting, undefined, event.currentTarget);
    }
  };

  return (
    <article
      className="meeting-card"
      tabIndex={0}
      aria-label={T.open(title)}
      data-meeting-id={meeting.id}
      aria-posinset={position}
      aria-setsize={setSize}
      data-tour-target={isDemoMeeting(meeting) ? "demo-card" : undefined}
      onClick={onClick}
      onKeyDown={onKeyDown}
    >
      <StateIcon meeting={meeting} />
      <div className="card-body">
        <div className="card-line">
          <TitleField meeting={meeting} actions={actions} />
          <CardFolders meetingId={meeting.id} />
          {badge ? <span className={`card-badge card-badge-${cardState(meeting)}`}>{badge}</span> : null}
          <MeetingSuggestionMarks meetingId={meeting.id} active={meeting.summary_status === "completed"} />
        </div>
        <div className="card-meta">
          {shared ? (
            <span className="card-shared">
              {meeting.owner_name ? T.by(meeting.owner_name) : T.shared} · {shareRole(meeting) === "editor" ? T.editor : T.reader}
            </span>
          ) : null}
          {Number.isFinite(created) ? <span className="card-age">{cardAge(created, now)}</span> : null}
          {length > 0 ? <span className="card-length">{formatLength(length)}</span> : null}
          <Participants meeting={meeting} />
        </div>
      </div>
      <div className="card-actions">
        {canGenerate(meeting) ? (
          <button type="button" onClick={(event) => generate(event.currentTarget)}>
            {T.generate}
          </button>
        ) : null}
        <button type="button" onClick={() => actions.onShare(meeting)}>
          {shared ? T.reshare : T.share}
        </button>
        {exports.items.length > 0 ? (
          // A press on the menu does not open the meeting.
          <span className="card-export" data-popover="">
            <ExportMenu items={exports.items} />
          </span>
        ) : null}
        {/* Only the owner deletes a meeting: one shared with the user has no "Supprimer". */}
        {shared ? null : (
          <button type="button" className="danger" onClick={() => actions.onDelete(meeting)}>
            {T.delete}
          </button>
        )}
      </div>
      <div className="card-actions-narrow" data-popover="">
        <ExportMenu label={T.cardActions} symbol="⋯" items={narrowItems} />
      </div>
      <span data-popover="">{exports.confirmation}</span>
    </article>
  );
}

export const MeetingCard = memo(MeetingCardView);
