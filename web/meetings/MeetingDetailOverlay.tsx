// One meeting over the page that opened it: the title and date, and the
// tabs "Échanges" (the transcript by speaker, editable) and "Synthèse".
// The overlay draws and edits; its host keeps the meeting's state.

import { useEffect, useId, useRef, useState } from "react";

import type { Meeting } from "../data";
import { useRouteContext } from "../shell/routeContext";
import { SuggestionsSection } from "../suggestions";
import { Dialog } from "../ui/Dialog";
import { uiSounds } from "../ui/soundDesign";
import type { TranscriptEntry } from "../ui/transcript";
import "./meetingDetail.css";
import { MeetingDetailSummary, type SummaryEditing } from "./MeetingDetailSummary";
import { MeetingDetailTranscript, type TranscriptEditing } from "./MeetingDetailTranscript";
import { hasCompletedSummary, isOwner, isTranscriptVisible, mayEdit, shareRoleOf, type DetailTab } from "./meetingDetailRules";
import { detailTexts as T } from "./texts";

export const CLOSING_CLASS_MS = 600;
const OPEN_CLASS = "vantrel-meeting-overlay-open";
const CLOSING_CLASS = "vantrel-meeting-overlay-closing";

export interface MeetingDetailOverlayProps {
  open: boolean;
  meeting: Meeting;
  initialTab: DetailTab;
  entries: TranscriptEntry[];
  loading: boolean;
  onLoadTranscript: (meetingId: string, quiet: boolean) => Promise<void>;
  transcriptEditing: TranscriptEditing;
  summaryEditing: SummaryEditing;
  onGenerate: (meetingId: string, templateId: string | null) => Promise<void>;
  onRename?: (title: string) => Promise<void>;
  onError: (title: string, text: string) => void;
  // Resolves false when the detail must stay open.
  onClose: () => Promise<boolean>;
  onClosed: () => void;
  blockBackdropClose?: boolean;
  // Given when the viewer may share the meeting.
  onOpenShare?: () => void;
  // Given when the page offers deleting the meeting from here.
  onDelete?: () => void;
}

const longDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });

function TitleEditor({ title, onSave, onDone }: { title: string; onSave: (title: string) => Promise<void>; onDone: () => void }) {
  const [text, setText] = useState(title);
  const save = async () => {
    if (text.trim() === "") return;
    await onSave(text.trim()).catch(() => undefined);
    onDone();
  };
  return (
    <span className="detail-title-editor">
      <input
        aria-label={T.renameTitle}
        value={text}
        maxLength={200}
        autoFocus
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void save();
          if (event.key === "Escape") {
            event.stopPropagation();
            onDone();
          }
        }}
      />
      <button type="button" aria-label={T.save} onClick={() => void save()}>
        ✓
      </button>
      <button type="button" onClick={onDone}>
        {T.cancel}
      </button>
    </span>
  );
}

export function MeetingDetailOverlay(props: MeetingDetailOverlayProps) {
  const { meeting, initialTab, onClose, onClosed, blockBackdropClose } = props;
  const id = useId();
  const { currentUser } = useRouteContext();
  const [tab, setTab] = useState<DetailTab>(() => (isTranscriptVisible(meeting) ? initialTab : "summary"));
  const [editingTitle, setEditingTitle] = useState(false);
  const [participantsOpen, setParticipantsOpen] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  const closing = useRef(false);
  const visible = isTranscriptVisible(meeting);

  // The page under the overlay does not scroll while it is open.
  useEffect(() => {
    document.body.classList.add(OPEN_CLASS);
    document.body.classList.remove(CLOSING_CLASS);
    return () => {
      document.body.classList.remove(OPEN_CLASS);
      document.body.classList.add(CLOSING_CLASS);
      setTimeout(() => document.body.classList.remove(CLOSING_CLASS), CLOSING_CLASS_MS);
    };
  }, []);

  const close = async () => {
    if (closing.current) return;
    closing.current = true;
    try {
      if (await onClose()) onClosed();
    } finally {
      closing.current = false;
    }
  };

  const choose = (next: DetailTab) => {
    if (next === tab) return;
    uiSounds.tab();
    setTab(next);
  };

  const title = meeting.title || meeting.name || T.untitled;
  const created = meeting.created_at ? new Date(meeting.created_at) : null;
  const canEdit = mayEdit(meeting);
  const owner = isOwner(meeting, currentUser?.id);

  return (
    <Dialog onClose={() => void close()} closeOnBackdrop={!blockBackdropClose} closeOnEscape={!blockBackdropClose} labelledBy={`${id}-title`} className="meeting-detail-panel" boxRef={panel}>
      <header className="meeting-detail-header">
        <div>
          {editingTitle && props.onRename ? (
            <TitleEditor title={title} onSave={props.onRename} onDone={() => setEditingTitle(false)} />
          ) : (
            <h2
              id={`${id}-title`}
              tabIndex={props.onRename ? 0 : undefined}
              onClick={() => props.onRename && setEditingTitle(true)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && props.onRename) setEditingTitle(true);
              }}
            >
              {title}
            </h2>
          )}
          {created && !Number.isNaN(created.getTime()) ? <p className="detail-muted">{longDate.format(created)}</p> : null}
          {meeting.is_shared ? <span className="detail-badge">{shareRoleOf(meeting) === "editor" || canEdit ? T.editor : T.reader}</span> : null}
        </div>
        {props.onOpenShare ? (
          <button type="button" className="meeting-detail-share" onClick={props.onOpenShare}>
            {meeting.is_shared ? T.reshare : T.share}
          </button>
        ) : null}
        {props.onDelete ? (
          <button type="button" className="meeting-detail-delete danger" onClick={props.onDelete}>
            {T.delete}
          </button>
        ) : null}
        <button type="button" className="meeting-detail-close" aria-label={T.close} onClick={() => void close()}>
          ×
        </button>
      </header>
      <div role="tablist" aria-label={T.tabs} className="meeting-detail-tabs">
        {visible ? (
          <button type="button" role="tab" id={`${id}-tab-t`} aria-selected={tab === "transcription"} aria-controls={`${id}-panel`} onClick={() => choose("transcription")}>
            {T.transcriptTab}
          </button>
        ) : null}
        <button type="button" role="tab" id={`${id}-tab-s`} data-tour-target="summary-tab" aria-selected={tab === "summary"} aria-controls={`${id}-panel`} onClick={() => choose("summary")}>
          {T.summaryTab}
        </button>
      </div>
      <div id={`${id}-panel`} role="tabpanel" aria-labelledby={tab === "summary" ? `${id}-tab-s` : `${id}-tab-t`} className="meeting-detail-body">
        {tab === "transcription" && visible ? (
          <MeetingDetailTranscript
            meeting={meeting}
            entries={props.entries}
            loading={props.loading}
            canEdit={canEdit}
            owner={owner}
            skipFirstLoad={false}
            participantsOpen={participantsOpen}
            onParticipantsOpen={setParticipantsOpen}
            onLoad={props.onLoadTranscript}
            onError={props.onError}
            {...props.transcriptEditing}
          />
        ) : (
          <MeetingDetailSummary
            meeting={meeting}
            entries={props.entries}
            canEdit={canEdit}
            owner={owner}
            {...props.summaryEditing}
            onGenerate={async (templateId) => {
              setTab("summary");
              await props.onGenerate(meeting.id, templateId);
            }}
            onAskNames={() => {
              setParticipantsOpen(true);
              setTab("transcription");
            }}
            onError={props.onError}
            onLoadTranscript={props.onLoadTranscript}
          />
        )}
      </div>
      {/* The actions proposed for the owner's summarised meeting float over the panel. */}
      <SuggestionsSection meetingId={meeting.id} hasSummary={owner && hasCompletedSummary(meeting)} />
    </Dialog>
  );
}
