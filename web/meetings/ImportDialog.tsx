// "Importer une conversation": a file chosen (or dropped), named, and sent
// with its progress; an optimistic card stands for it in the list
// meanwhile and goes whatever the outcome.

import { useEffect, useRef, useState, type DragEvent } from "react";
import { useNavigate } from "react-router";

import { markAutoSynthesisRecordingSession, markOptimisticMeetingForAutoSynthesis, meetingService, transferAutoSynthesisEligibility, useDataStore, type Meeting } from "../data";
import { Dialog } from "../ui/Dialog";
import { errorText, importFailureReason, nameWithoutExtension, sizeInMb } from "./exchangesRules";
import { isMediaFile } from "./droppedFiles";
import { exchangesTexts as T } from "./texts";

export type ImportStep = "select" | "preview" | "uploading";

export const ACCEPTED = "audio/*,video/*,.mp3,.wav,.m4a,.webm,.mp4";

export interface ImportDialogProps {
  open: boolean;
  // A file to start with (dropped on the page or the window): the preview.
  initialFile: File | null;
  onClose: () => void;
  onUploaded: (meeting: Meeting) => void;
  onFailed: (reason: string) => void;
}

export function ImportDialog({ open, initialFile, onClose, onUploaded, onFailed }: ImportDialogProps) {
  const navigate = useNavigate();
  // The parent draws a new dialog for each opening.
  const [step, setStep] = useState<ImportStep>(initialFile ? "preview" : "select");
  const [file, setFile] = useState<File | null>(initialFile);
  const [name, setName] = useState(initialFile ? nameWithoutExtension(initialFile.name) : "");
  const [progress, setProgress] = useState(0);
  const [hover, setHover] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);

  const choose = (chosen: File | undefined | null) => {
    if (!chosen) return;
    setFile(chosen);
    setName(nameWithoutExtension(chosen.name));
    setStep("preview");
  };

  useEffect(() => {
    if (open) dialog.current?.focus();
  }, [open, step]);

  if (!open) return null;

  const close = () => {
    if (step !== "uploading") onClose();
  };

  const upload = async () => {
    const title = name.trim();
    if (!file || !title) return;
    setStep("uploading");
    setProgress(0);
    const shown = title || T.defaultImportTitle;
    void markAutoSynthesisRecordingSession(shown);
    const optimisticId = `upload-pending-${crypto.randomUUID()}`;
    void markOptimisticMeetingForAutoSynthesis(optimisticId);
    const store = useDataStore.getState();
    store.addMeeting(meetingService.createPendingUploadMeeting(optimisticId, shown));
    try {
      const meeting = await meetingService.uploadMeetingFile(file, name, { onProgress: setProgress });
      transferAutoSynthesisEligibility(optimisticId, meeting.id);
      useDataStore.getState().removeMeeting(optimisticId);
      const processing = meetingService.markUploadProcessing(meeting);
      useDataStore.getState().addMeeting(processing);
      onUploaded(processing);
      void useDataStore.getState().fetchMeetings(true);
      meetingService.watchTranscriptionStatus(meeting.id, () => undefined);
    } catch (error) {
      useDataStore.getState().removeMeeting(optimisticId);
      setStep("preview");
      onFailed(importFailureReason(errorText(error)));
    }
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setHover(false);
    const dropped = event.dataTransfer.files[0];
    if (dropped && isMediaFile(dropped)) choose(dropped);
  };

  return (
    <Dialog onClose={close} labelledBy="import-dialog-title" className="import-dialog" boxRef={dialog}>
      <div className="import-head">
        <h2 id="import-dialog-title">{step === "preview" ? T.importConfirmTitle : T.importTitle}</h2>
        {step !== "uploading" ? (
          <button type="button" className="import-close" onClick={close} aria-label={T.close}>
            ×
          </button>
        ) : null}
      </div>
      {step === "select" ? (
        <>
          <button
            type="button"
            className={hover ? "import-zone import-zone-hover" : "import-zone"}
            onClick={() => input.current?.click()}
            onDragOver={(event) => {
              event.preventDefault();
              setHover(true);
            }}
            onDragLeave={() => setHover(false)}
            onDrop={onDrop}
          >
            <strong>{hover ? T.dropNow : T.dropHere}</strong>
            <span>{T.browse}</span>
          </button>
          <input ref={input} type="file" className="import-input" accept={ACCEPTED} aria-label={T.fileInput} onChange={(event) => choose(event.target.files?.[0])} />
          <p className="import-hint">{T.formatsHint}</p>
          <button
            type="button"
            className="import-record"
            onClick={() => {
              onClose();
              void navigate("/record");
            }}
          >
            <strong>{T.recordNow}</strong>
            <span>{T.recordNowHint}</span>
          </button>
        </>
      ) : null}
      {step === "preview" && file ? (
        <>
          <div className="import-file">
            <strong className="import-file-name">{file.name}</strong>
            <span className="import-file-size">{sizeInMb(file.size)}</span>
          </div>
          <label className="import-name">
            {T.nameField}
            <input
              value={name}
              placeholder={T.namePlaceholder}
              autoFocus
              onChange={(event) => setName(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") void upload();
              }}
            />
          </label>
          <div className="import-buttons">
            <button type="button" onClick={() => setStep("select")}>
              {T.cancel}
            </button>
            <button type="button" className="primary" disabled={!name.trim()} onClick={() => void upload()}>
              {T.importAction}
            </button>
          </div>
        </>
      ) : null}
      {step === "uploading" ? (
        <div className="import-progress" role="status">
          <svg viewBox="0 0 36 36" width="72" height="72" aria-hidden="true">
            <circle cx="18" cy="18" r="16" fill="none" style={{ stroke: "var(--border-default)" }} strokeWidth="3" />
            <circle cx="18" cy="18" r="16" fill="none" style={{ stroke: "var(--primary)" }} strokeWidth="3" strokeDasharray={`${(progress / 100) * 100.5} 100.5`} transform="rotate(-90 18 18)" />
          </svg>
          <progress max={100} value={progress} aria-label={T.importing} />
          <strong>{T.importing}</strong>
          <span>{name}</span>
        </div>
      ) : null}
    </Dialog>
  );
}
