// The recording page's dialogs: the save dialog, the discard choice and
// the still-there reminder.

import { useEffect, useId, useRef } from "react";

import { Dialog } from "../ui/Dialog";
import { TextButton } from "../ui/TextButton";
import { formatRecordingDuration } from "./recordingUiStore";
import { recordingPageTexts as texts } from "./recordingPageTexts";
import { STILL_THERE_COUNTDOWN_S, type StillThereView } from "./stillThere";

export const TITLE_MAX = 200;

interface SaveProps {
  duration: number;
  title: string;
  saving: boolean;
  progress: number;
  onTitle: (title: string) => void;
  onSave: () => void;
  onCancel: () => void;
}

export function SaveDialog({ duration, title, saving, progress, onTitle, onSave, onCancel }: SaveProps) {
  const heading = useId();
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, []);
  const blank = title.trim() === "";
  return (
    <Dialog onClose={saving ? undefined : onCancel} closeOnEscape={false} labelledBy={heading} className="rec-dialog">
      <h2 id={heading}>{texts.save.heading}</h2>
      <p className="rec-dialog-line">
        {texts.save.duration}
        {formatRecordingDuration(duration)}
      </p>
      <input
        ref={field}
        className="rec-title-field"
        aria-label={texts.save.titleLabel}
        placeholder={texts.save.placeholder}
        maxLength={TITLE_MAX}
        value={title}
        disabled={saving}
        onChange={(event) => onTitle(event.target.value.slice(0, TITLE_MAX))}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !blank && !saving) onSave();
        }}
      />
      {saving ? (
        <div className="rec-progress" role="progressbar" aria-label={texts.save.progress} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.max(2, progress)}>
          <span style={{ width: `${Math.max(2, progress)}%` }} />
          <em>{Math.max(2, progress)}%</em>
        </div>
      ) : null}
      <div className="rec-dialog-buttons">
        <button type="button" className="rec-secondary" disabled={saving} onClick={onCancel}>
          {texts.save.cancel}
        </button>
        <button type="button" className="rec-primary" disabled={blank || saving} onClick={onSave}>
          {texts.save.save}
        </button>
      </div>
    </Dialog>
  );
}

interface DiscardProps {
  onResume: () => void;
  onDelete: () => void;
  onBack: () => void;
}

export function DiscardChoice({ onResume, onDelete, onBack }: DiscardProps) {
  const heading = useId();
  return (
    <Dialog labelledBy={heading} className="rec-dialog">
      <h2 id={heading}>{texts.discard.heading}</h2>
      <p className="rec-dialog-line">{texts.discard.text}</p>
      <div className="rec-dialog-stack">
        <TextButton className="rec-primary" onClick={onResume} label={texts.discard.resume} />
        <TextButton className="rec-danger" onClick={onDelete} label={texts.discard.delete} />
        <TextButton className="rec-secondary" onClick={onBack} label={texts.discard.back} />
      </div>
    </Dialog>
  );
}

interface StillThereProps {
  view: StillThereView;
  onKeepOn: () => void;
  onSendNow: () => void;
}

export function StillThereDialog({ view, onKeepOn, onSendNow }: StillThereProps) {
  const heading = useId();
  const elapsed = STILL_THERE_COUNTDOWN_S - view.remaining;
  return (
    <Dialog role="alertdialog" labelledBy={heading} className="rec-dialog">
      <svg className="rec-clock" viewBox="0 0 24 24" width="40" height="40" aria-hidden="true">
        <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeWidth="2" />
        <path d="M12 7v5l3 2" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
      </svg>
      <h2 id={heading}>{texts.stillThere.heading}</h2>
      <p className="rec-dialog-line">{texts.stillThere.since(view.firedAt)}</p>
      <p className="rec-dialog-line">
        {view.round === 1 ? texts.stillThere.round1 : texts.stillThere.round2} <strong>{texts.stillThere.sent}</strong>.
      </p>
      <p className={view.remaining <= 10 ? "rec-countdown rec-countdown-urgent" : "rec-countdown"} aria-live="polite">
        {texts.stillThere.countdown(view.remaining)}
      </p>
      <div className="rec-countdown-bar" aria-hidden="true">
        <span style={{ width: `${(elapsed / STILL_THERE_COUNTDOWN_S) * 100}%` }} />
      </div>
      <div className="rec-dialog-buttons">
        <TextButton className="rec-secondary" onClick={onKeepOn} label={texts.stillThere.keepOn} />
        <TextButton className="rec-primary" onClick={onSendNow} label={texts.stillThere.sendNow} />
      </div>
      <p className="rec-dialog-foot">{texts.stillThere.footer}</p>
    </Dialog>
  );
}
