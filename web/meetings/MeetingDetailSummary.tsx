// The "Synthèse" tab: the template chooser and the generation, the waiting
// view while the summary is written, the summary in the editor (read-only
// for readers: the editor's Markdown reader sanitises it either way), the
// regeneration, the export menu and the rating.

import { useEffect, useId, useRef, useState } from "react";

import { meetingService, type Meeting, type Template } from "../data";
import { exportLayoutOf } from "../data/exports";
import { templateLogoAddress } from "../data/templateService";
import { ownPicture } from "../shell/imageUrls";
import { useOnlineStatus } from "../shell/onlineStatus";
import { Dialog } from "../ui/Dialog";
import { DrawingCanvas } from "../ui/drawing/DrawingCanvas";
import { LazyRichTextEditor } from "../ui/LazyRichTextEditor";
import { uiSounds } from "../ui/soundDesign";
import type { TranscriptEntry } from "../ui/transcript";
import { useGenerationStore } from "./generationStore";
import { exportTemplateOf, hasCompletedSummary, isTranscriptProcessing, mayRegenerate, needsSpeakerNames, transcriptStatusOf } from "./meetingDetailRules";
import { SummaryExportButton } from "./SummaryExportButton";
import { detailTexts as T, waitingQuotes } from "./texts";

export const RATING_DELAY_MS = 2_500;
export const THANKS_FOR_MS = 2_200;
export const QUOTE_EVERY_MS = 8_000;
const ANIMATION_DONE_AFTER_MS = 500;
export const feedbackDismissedKey = (meetingId: string) => `vantrel-feedback-dismissed-${meetingId}`;

// What the host keeps of the summary: the templates to make it with, the
// generation under way and the text being edited.
export interface SummaryEditing {
  templates: readonly Template[];
  selectedTemplateId: string | null;
  onSelectTemplate: (id: string | null) => void;
  generating: boolean;
  editedSummary: string;
  onEditSummary: (text: string) => void;
  onSaveSummary: () => Promise<void>;
}

export interface MeetingDetailSummaryProps extends SummaryEditing {
  meeting: Meeting;
  entries: readonly TranscriptEntry[];
  canEdit: boolean;
  owner: boolean;
  onGenerate: (templateId: string | null) => Promise<void>;
  onAskNames: () => void;
  onError: (title: string, text: string) => void;
  onLoadTranscript: (meetingId: string, quiet: boolean) => Promise<void>;
}

// The template's logo from the backend's or the maker's site, else the
// program's icon.
function TemplateLogo({ template }: { template: Template }) {
  const logo = template.logo_url ? ownPicture(templateLogoAddress(template.logo_url)) : null;
  return <img className="detail-template-logo" src={logo ?? "/img/icon.png"} alt="" />;
}

function WaitingView({ meetingId, done }: { meetingId: string; done: boolean }) {
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  const [quote, setQuote] = useState(() => Math.floor(Math.random() * waitingQuotes.length));
  useEffect(() => {
    const timer = setInterval(() => setQuote((at) => (at + 1) % waitingQuotes.length), QUOTE_EVERY_MS);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (!done) return undefined;
    const timer = setTimeout(() => useGenerationStore.getState().markAnimationDone(meetingId), ANIMATION_DONE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [done, meetingId]);
  const dark = typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
  const shown = waitingQuotes[quote] ?? waitingQuotes[0];
  return (
    <div ref={setBox} className="summary-waiting" role="status" aria-live="polite">
      <DrawingCanvas container={box} color={dark ? "#e5e7eb" : "#0A66FF"} />
      <div className="summary-waiting-icon" aria-hidden="true">
        <img src="/img/icon.png" alt="" />
      </div>
      <p>{T.waiting}</p>
      {shown ? (
        <blockquote>
          « {shown.text} » <cite>{shown.author}</cite>
        </blockquote>
      ) : null}
    </div>
  );
}

function Rating({ meetingId }: { meetingId: string }) {
  const id = useId();
  const [folded, setFolded] = useState(() => localStorage.getItem(feedbackDismissedKey(meetingId)) === "1");
  const [rating, setRating] = useState(0);
  const [comment, setComment] = useState("");
  const [sending, setSending] = useState(false);
  const [state, setState] = useState<"asking" | "thanked" | "gone">("asking");
  useEffect(() => {
    if (state !== "thanked") return undefined;
    const timer = setTimeout(() => setState("gone"), THANKS_FOR_MS);
    return () => clearTimeout(timer);
  }, [state]);
  if (state === "gone") return null;
  if (state === "thanked")
    return (
      <p className="summary-rating" role="status">
        {T.thanks}
      </p>
    );
  if (folded) {
    return (
      <button
        type="button"
        className="summary-rating-badge"
        onClick={() => {
          localStorage.removeItem(feedbackDismissedKey(meetingId));
          setFolded(false);
        }}
      >
        ★ {T.giveOpinion}
      </button>
    );
  }
  const send = async () => {
    setSending(true);
    try {
      await meetingService.sendSummaryFeedback(meetingId, rating, rating <= 3 && comment.trim() ? comment.trim() : undefined);
      setState("thanked");
    } catch {
      setSending(false);
    }
  };
  return (
    <section className="summary-rating" aria-labelledby={`${id}-q`}>
      <p id={`${id}-q`}>{T.ratingQuestion}</p>
      <div role="radiogroup" aria-labelledby={`${id}-q`}>
        {[1, 2, 3, 4, 5].map((n) => (
          <button key={n} type="button" role="radio" aria-checked={rating === n} aria-label={T.ratingStar(n)} onClick={() => setRating(n)}>
            {n <= rating ? "★" : "☆"}
          </button>
        ))}
      </div>
      {rating > 0 && rating <= 3 ? <textarea aria-label={T.ratingWhy} placeholder={T.ratingWhy} value={comment} onChange={(event) => setComment(event.target.value)} /> : null}
      <button type="button" disabled={rating === 0 || sending} onClick={() => void send()}>
        {sending ? T.sending : T.send}
      </button>
      <button
        type="button"
        onClick={() => {
          localStorage.setItem(feedbackDismissedKey(meetingId), "1");
          setFolded(true);
        }}
      >
        {T.fold}
      </button>
    </section>
  );
}

export function MeetingDetailSummary(props: MeetingDetailSummaryProps) {
  const { meeting, entries, canEdit, owner, templates, selectedTemplateId, onSelectTemplate, generating, onError } = props;
  const online = useOnlineStatus();
  const generation = useGenerationStore((state) => state.generations[meeting.id]);
  const [asking, setAsking] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [regenerateWith, setRegenerateWith] = useState<string | null>(null);
  const [ratingShown, setRatingShown] = useState(false);
  const savedSummary = useRef(props.editedSummary);
  const completed = hasCompletedSummary(meeting);
  const transcriptDone = transcriptStatusOf(meeting) === "completed";
  const waiting = meeting.summary_status === "processing" || generating || (completed && generation !== undefined && !generation.animationDone);

  useEffect(() => {
    if (!selectedTemplateId && templates[0]) onSelectTemplate(templates[0].id);
  }, [onSelectTemplate, selectedTemplateId, templates]);

  // A summary still to be made needs the transcript by speaker (the names
  // question, the empty-transcript check): read once when the meeting came
  // without it.
  const { onLoadTranscript } = props;
  const transcriptRead = useRef<string | null>(null);
  const needsEntries = !completed && transcriptDone && entries.length === 0;
  useEffect(() => {
    if (!needsEntries || transcriptRead.current === meeting.id) return;
    transcriptRead.current = meeting.id;
    onLoadTranscript(meeting.id, false).catch(() => undefined);
  }, [needsEntries, meeting.id, onLoadTranscript]);

  const mayRate = owner && completed && !meeting.user_summary_feedback;
  useEffect(() => {
    if (!mayRate || waiting) return undefined;
    const timer = setTimeout(() => setRatingShown(true), RATING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [mayRate, waiting]);

  const run = (templateId: string | null) => {
    uiSounds.save();
    void props.onGenerate(templateId);
  };

  const generate = () => {
    if (!selectedTemplateId || !transcriptDone) return;
    const hasText = (meeting.transcript_text ?? "").trim() !== "" || entries.length > 0;
    if (!hasText) {
      onError(T.emptyTranscript, T.emptyTranscriptText);
      return;
    }
    if (entries.length > 0 && needsSpeakerNames(entries) && !isTranscriptProcessing(meeting, entries.length)) {
      setAsking(selectedTemplateId);
      return;
    }
    run(selectedTemplateId);
  };

  const regenerate = () => {
    const templateId = regenerateWith ?? meeting.template_id ?? selectedTemplateId;
    if (!templateId) {
      setChoosing(true);
      return;
    }
    setChoosing(false);
    run(templateId);
  };

  if (waiting) return <WaitingView meetingId={meeting.id} done={completed} />;

  const namesQuestion =
    asking !== null ? (
      <Dialog role="alertdialog" label={T.namesQuestion} className="detail-dialog">
        <h3>{T.namesQuestion}</h3>
        <p>{T.namesQuestionText}</p>
        <div className="detail-dialog-buttons">
          <button
            type="button"
            onClick={() => {
              setAsking(null);
              props.onAskNames();
            }}
          >
            {T.identifyParticipants}
          </button>
          <button
            type="button"
            className="detail-primary"
            onClick={() => {
              const templateId = asking;
              setAsking(null);
              run(templateId);
            }}
          >
            {T.continueWithout}
          </button>
        </div>
      </Dialog>
    ) : null;

  if (!completed) {
    if (templates.length === 0) return <p className="detail-state">{online ? T.noTemplates : T.noTemplatesOffline}</p>;
    return (
      <div className="summary-chooser">
        <div role="radiogroup" aria-label={T.summaryTab} className="template-list">
          {templates.map((template) => (
            <label key={template.id} className="template-choice">
              <input type="radio" name={`${meeting.id}-template`} checked={selectedTemplateId === template.id} onChange={() => onSelectTemplate(template.id)} />
              <TemplateLogo template={template} />
              <span>
                <strong>{template.name}</strong>
                {template.is_default ? <span className="detail-badge">{T.defaultTemplate}</span> : null}
                <span className="detail-muted">{template.description || T.customTemplate}</span>
              </span>
            </label>
          ))}
        </div>
        <footer className="summary-chooser-footer">
          <span className="detail-muted">{transcriptDone ? T.templateCount(templates.length) : T.transcriptNotDone}</span>
          <button type="button" className="detail-primary" disabled={!selectedTemplateId || !transcriptDone || generating} onClick={generate}>
            {generating ? T.generating : T.generate}
          </button>
        </footer>
        {namesQuestion}
      </div>
    );
  }

  const template = exportTemplateOf(meeting, templates);
  const speakerNames = [...new Set(entries.map((entry) => entry.speaker))];
  return (
    <div className="summary-view">
      <div className="summary-toolbar">
        {mayRegenerate(meeting) ? (
          <button type="button" aria-expanded={choosing} onClick={() => setChoosing(!choosing)}>
            {T.regenerate}
          </button>
        ) : null}
        <SummaryExportButton
          summaryText={props.editedSummary || meeting.summary_text || ""}
          meetingId={meeting.id}
          meetingName={meeting.title || meeting.name || T.untitled}
          meetingDate={meeting.created_at ? new Date(meeting.created_at).toLocaleDateString("fr-FR") : ""}
          logoUrl={template?.logo_url}
          layout={template ? exportLayoutOf(template.layout_config) : null}
          participants={speakerNames}
          duration={T.minutes(Math.round((meeting.duration_seconds ?? 0) / 60))}
          onError={(message) => onError(T.error, message)}
        />
      </div>
      {choosing ? (
        <div className="summary-regenerate" role="radiogroup" aria-label={T.regenerate}>
          {templates.map((candidate) => (
            <label key={candidate.id} className="template-choice">
              <input type="radio" name={`${meeting.id}-regenerate`} checked={regenerateWith === candidate.id} onChange={() => setRegenerateWith(candidate.id)} />
              <TemplateLogo template={candidate} />
              <span>{candidate.name}</span>
            </label>
          ))}
          <div className="detail-dialog-buttons">
            <button type="button" onClick={() => setChoosing(false)}>
              {T.cancel}
            </button>
            <button type="button" className="detail-primary" disabled={!regenerateWith || generating} onClick={regenerate}>
              {generating ? T.regenerating : T.regenerate}
            </button>
          </div>
        </div>
      ) : null}
      <div className="summary-text" data-summary-view={canEdit ? "editor" : "reader"}>
        <LazyRichTextEditor
          value={props.editedSummary || meeting.summary_text || ""}
          readOnly={!canEdit}
          placeholder={T.summaryPlaceholder}
          minHeight={550}
          onChange={canEdit ? props.onEditSummary : undefined}
          onBlur={
            canEdit
              ? () => {
                  // Nothing to save when the text is the one saved (or the
                  // one the page put back after refusing the edit).
                  if (props.editedSummary === savedSummary.current || props.editedSummary === (meeting.summary_text ?? "")) return;
                  savedSummary.current = props.editedSummary;
                  void props.onSaveSummary();
                }
              : undefined
          }
        />
      </div>
      {ratingShown && mayRate ? <Rating meetingId={meeting.id} /> : null}
      {namesQuestion}
    </div>
  );
}
