// The page's side of the meeting detail: it holds the meeting shown, its
// transcript entries and their undo history, the summary being edited and
// the generation running, and talks to the backend for the overlay.

import { useCallback, useEffect, useRef, useState } from "react";

import { isOptimisticMeetingId, meetingService, realMeetingMatchesOptimistic, useDataStore, type Meeting } from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { Dialog } from "../ui/Dialog";
import { Skeleton, TranscriptSkeleton } from "../ui/Skeleton";
import { parseTranscriptText, type TranscriptEntry } from "../ui/transcript";
import { useGenerationStore } from "./generationStore";
import { MeetingDetailOverlay } from "./MeetingDetailOverlay";
import { readMeetingRecord, speakerCalls } from "./meetingDetailService";
import { entriesOfReply } from "./meetingDetailTranscript";
import { formatTranscriptEntries, mayEdit, parseSavedTranscript, resolveInitialTab, transcriptStatusOf, type DetailTab } from "./meetingDetailRules";
import { MeetingShareFlow } from "./MeetingShareFlow";
import { detailTexts as T } from "./texts";
import { canRedo, canUndo, currentText, emptyHistory, pushRename, pushText, startHistory, step, type TranscriptHistory } from "./transcriptHistory";

export const GENERATION_POLL_MS = 3_000;
export const GENERATION_LIMIT_MS = 120_000;
const ANIMATION_CHECK_MS = 200;
const ANIMATION_LINGER_MS = 500;
const ANIMATION_LIMIT_MS = 10_000;
const SUMMARY_SAVED_EVERY_MS = 8_000;

// What a detail opens with: the tab, and the entries and undo history of a
// completed transcript the meeting already carries.
function openingState(meeting: Meeting, requested: DetailTab | null | undefined) {
  const text = meeting.transcript_text;
  const held = typeof text === "string" && text.trim() !== "" && transcriptStatusOf(meeting) === "completed";
  return {
    tab: resolveInitialTab(meeting, requested),
    entries: held ? parseTranscriptText(text) : [],
    history: held ? startHistory(meeting.id, text) : emptyHistory(meeting.id),
  };
}

// What a page that opens the detail does in place of some of its actions.
export interface MeetingDetailViewRules {
  // In place of asking the backend for a summary.
  generate?: () => void;
  // In place of saving the edited summary: the edit is dropped.
  saveSummary?: () => void;
  // In place of the share dialog (the share button then always shows).
  share?: () => void;
  // Asked before the transcript is saved; false keeps it unsaved.
  mayEdit?: () => boolean;
  // A new title saved, or refused by the backend.
  renamed?: (title: string) => void;
  renameFailed?: () => void;
  // The store's default template chosen from the start.
  preselectDefaultTemplate?: boolean;
  // This page's texts for a transcript that could not be read or saved.
  loadFailedText?: string;
  saveFailedText?: string;
  // Given, the detail offers "Supprimer".
  deletion?: MeetingDetailDeletion;
}

export interface MeetingDetailDeletion {
  // Whether "Supprimer" shows for this meeting.
  offered: (meeting: Meeting) => boolean;
  // Said in place of the question when the viewer may not delete it.
  refusal?: (meeting: Meeting) => { title: string; text: string } | null;
  // Said when the backend refuses ("Impossible de supprimer l'échange." unless given).
  failedText?: string;
  // After the backend deleted it and the store let it go: the page's own copies.
  deleted?: (meetingId: string) => void;
}

// "Supprimer l'échange": asked before the meeting is deleted; it cannot be
// dismissed while the deletion runs.
function DeleteMeetingDialog({ title, running, onYes, onNo }: { title: string; running: boolean; onYes: () => void; onNo: () => void }) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <Dialog onClose={running ? undefined : onNo} role="alertdialog" labelledBy="detail-delete-title" describedBy="detail-delete-text" className="detail-dialog" initialFocus={cancel}>
      <h3 id="detail-delete-title">{T.deleteTitle}</h3>
      <p id="detail-delete-text">{T.deleteQuestion(title)}</p>
      <div className="detail-dialog-buttons">
        <button ref={cancel} type="button" disabled={running} onClick={onNo}>
          {T.cancel}
        </button>
        <button type="button" className="danger" disabled={running} onClick={onYes}>
          {running ? T.deleting : T.delete}
        </button>
      </div>
    </Dialog>
  );
}

// Offered when the edit could not be saved on closing: stay with the edit,
// or close without it.
function DiscardEditDialog({ onStay, onDiscard }: { onStay: () => void; onDiscard: () => void }) {
  const stay = useRef<HTMLButtonElement>(null);
  return (
    <Dialog onClose={onStay} role="alertdialog" labelledBy="detail-discard-title" describedBy="detail-discard-text" className="detail-dialog" initialFocus={stay}>
      <h3 id="detail-discard-title">{T.discardTitle}</h3>
      <p id="detail-discard-text">{T.discardText}</p>
      <div className="detail-dialog-buttons">
        <button ref={stay} type="button" onClick={onStay}>
          {T.discardStay}
        </button>
        <button type="button" onClick={onDiscard}>
          {T.discardClose}
        </button>
      </div>
    </Dialog>
  );
}

// The detail while its meeting is read: the panel with its places held.
export function MeetingDetailSkeleton({ label, onClose }: { label: string; onClose: () => void }) {
  return (
    <Dialog onClose={onClose} label={label} className="meeting-detail-panel meeting-detail-panel--skeleton" boxProps={{ "aria-busy": true }}>
      <header className="meeting-detail-header">
        <div>
          <Skeleton width={260} height={24} />
          <Skeleton width={140} />
        </div>
        <button type="button" className="meeting-detail-close" aria-label={T.close} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="meeting-detail-body">
        <TranscriptSkeleton />
      </div>
    </Dialog>
  );
}

export interface MeetingDetailHostProps {
  meeting: Meeting;
  rules?: MeetingDetailViewRules;
  requestedTab?: DetailTab | null;
  onClosed: () => void;
  // The real meeting that replaced an optimistic one.
  onReplaced?: (meeting: Meeting) => void;
  blockBackdropClose?: boolean;
}

export function MeetingDetailHost({ meeting: opened, rules, requestedTab, onClosed, onReplaced, blockBackdropClose }: MeetingDetailHostProps) {
  const notify = useNotification();
  const store = useDataStore;
  const templates = useDataStore((state) => state.templates);
  const ownMeetings = useDataStore((state) => state.meetings);
  // The host is keyed by the meeting: each opening starts from here.
  const [opening] = useState(() => openingState(opened, requestedTab));
  const [meeting, setMeeting] = useState<Meeting>(opened);
  const [entries, setEntries] = useState<TranscriptEntry[]>(opening.entries);
  const [loading, setLoading] = useState(false);
  const [history, setHistoryState] = useState<TranscriptHistory>(opening.history);
  const [editedSummary, setEditedSummary] = useState(opened.summary_text ?? "");
  const [chosenTemplateId, setSelectedTemplateId] = useState<string | null>(null);
  const defaultTemplateId = useDataStore((state) => state.defaultTemplateId);
  const selectedTemplateId = chosenTemplateId ?? (rules?.preselectDefaultTemplate && templates.some((template) => template.id === defaultTemplateId) ? defaultTemplateId : null);
  const [generating, setGenerating] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const historyRef = useRef(opening.history);
  const lastSaved = useRef(currentText(opening.history) ?? "");
  // The text of the viewer's last transcript edit while the backend has not
  // taken it, and the save under way: closing sends only such an edit, so an
  // unedited transcript is never written back.
  const unsaved = useRef<string | null>(null);
  const saving = useRef<Promise<unknown> | null>(null);
  const [discardOffered, setDiscardOffered] = useState(false);
  const [deleteAsked, setDeleteAsked] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const currentTextOf = useRef<(() => string | null) | null>(null);
  const summarySavedAt = useRef(0);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const meetingRef = useRef(opened);
  useEffect(() => {
    meetingRef.current = meeting;
  }, [meeting]);

  const setHistory = useCallback((next: TranscriptHistory | ((shown: TranscriptHistory) => TranscriptHistory)) => {
    const value = typeof next === "function" ? next(historyRef.current) : next;
    historyRef.current = value;
    setHistoryState(value);
  }, []);

  const error = useCallback((title: string, text: string) => notify.showErrorPopup(title, text), [notify]);

  const merge = useCallback(
    (patch: Partial<Meeting>, intoStore = true) => {
      setMeeting((shown) => ({ ...shown, ...patch, id: shown.id }));
      meetingRef.current = { ...meetingRef.current, ...patch, id: meetingRef.current.id };
      if (intoStore) store.getState().updateMeeting(meetingRef.current.id, patch);
    },
    [store],
  );

  // Opening: the templates afresh, and the meeting read once more.
  const openedStatus = transcriptStatusOf(opened);
  useEffect(() => {
    void store.getState().fetchTemplates(true);
    if (isOptimisticMeetingId(opened.id)) return undefined;
    let live = true;
    meetingService
      .getMeetingDetails(opened.id)
      .then((details) => {
        // A meeting the read no longer finds keeps what the list said of it.
        if (!live || (details.transcript_status === "deleted" && openedStatus !== "deleted")) return;
        setMeeting((shown) => ({ ...shown, ...details, id: shown.id }));
        if (typeof details.summary_text === "string") setEditedSummary((edited) => edited || (details.summary_text ?? ""));
      })
      .catch((failure: unknown) => pageLogger.warn("[meeting-detail] details unread", failure));
    return () => {
      live = false;
    };
  }, [opened.id, openedStatus, store]);

  // An optimistic meeting gives way to the real one once the list has it.
  useEffect(() => {
    if (!meeting || !isOptimisticMeetingId(meeting.id)) return;
    const real = ownMeetings.find((candidate) => realMeetingMatchesOptimistic(candidate, meeting));
    if (real) onReplaced?.(real);
  }, [ownMeetings, meeting, onReplaced]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const loadTranscript = useCallback(
    async (id: string, quiet: boolean) => {
      if (isOptimisticMeetingId(id)) return;
      if (!quiet) setLoading(true);
      try {
        const [reply, speakers] = await Promise.all([readMeetingRecord(id, quiet), speakerCalls.loadMeetingSpeakers(id)]);
        const record = (typeof reply.data === "object" && reply.data !== null ? reply.data : reply) as Record<string, unknown>;
        const read = entriesOfReply(record, speakers);
        if (meetingRef.current.id !== id) return;
        setEntries(read);
        if (!quiet && historyRef.current.meetingId !== id) {
          const text = formatTranscriptEntries(read);
          setHistory(startHistory(id, text));
          lastSaved.current = text;
        } else if (!quiet && historyRef.current.texts.length === 0) {
          const text = formatTranscriptEntries(read);
          setHistory(startHistory(id, text));
          lastSaved.current = text;
        }
        const patch: Partial<Meeting> = {};
        for (const key of ["transcript_status", "transcription_status", "transcript_text", "summary_status", "speakers_count"] as const) {
          if (record[key] !== undefined) (patch as Record<string, unknown>)[key] = record[key];
        }
        merge(patch, record.transcript_status !== undefined || record.transcription_status !== undefined);
      } catch (failure) {
        if (!quiet) {
          error(T.error, rules?.loadFailedText ?? T.loadFailed);
          setEntries([]);
        }
        throw failure;
      } finally {
        if (!quiet) setLoading(false);
      }
    },
    [error, merge, rules, setHistory],
  );

  const saveText = useCallback(
    async (text: string, fromHistory: boolean) => {
      const id = meetingRef.current.id;
      if (!id) return;
      if (rules?.mayEdit && !rules.mayEdit()) throw new Error("transcript edit refused");
      unsaved.current = text;
      const request = meetingService.updateMeetingTranscript(id, text);
      saving.current = request;
      try {
        await request;
      } catch (failure) {
        error(T.error, rules?.saveFailedText ?? T.saveTranscriptFailed);
        throw failure;
      } finally {
        if (saving.current === request) saving.current = null;
      }
      if (unsaved.current === text) unsaved.current = null;
      lastSaved.current = text;
      const saved = parseSavedTranscript(text);
      setEntries((shown) =>
        saved.map((entry, index) => {
          const same = shown[index];
          return same && same.speaker === entry.speaker ? { ...entry, speakerId: same.speakerId, timestamp: same.timestamp } : entry;
        }),
      );
      const patch = { transcript_text: text, speakers_count: new Set(saved.map((entry) => entry.speaker)).size };
      merge(patch);
      if (!fromHistory) setHistory((shown) => pushText(shown.meetingId === id ? shown : startHistory(id, lastSaved.current), text));
    },
    [error, merge, rules, setHistory],
  );

  const saveEntries = useCallback(
    (next: TranscriptEntry[]) => {
      setEntries(next);
      return saveText(formatTranscriptEntries(next), false);
    },
    [saveText],
  );

  const move = useCallback(
    async (by: -1 | 1) => {
      const next = step(historyRef.current, by);
      const text = next ? currentText(next) : undefined;
      if (!next || text === undefined) return;
      setHistory(next);
      await saveText(text, true).catch(() => undefined);
    },
    [saveText, setHistory],
  );

  const renameSpeaker = useCallback(
    async (speakerId: string, name: string) => {
      const id = meetingRef.current.id;
      if (!id) return;
      let text = "";
      setEntries((shown) => {
        const next = shown.map((entry) => (entry.speakerId === speakerId ? { ...entry, speaker: name } : entry));
        text = formatTranscriptEntries(next);
        return next;
      });
      store.getState().updateMeeting(id, { transcript_text: text });
      setHistory((shown) => pushRename(shown, text));
      unsaved.current = text;
      try {
        await speakerCalls.updateSpeakerName(id, speakerId, name);
        await meetingService.updateMeetingTranscript(id, text);
        if (unsaved.current === text) unsaved.current = null;
        lastSaved.current = text;
        notify.showSuccessPopup(T.nameSaved, T.nameSavedText(name));
      } catch {
        error(T.error, T.nameFailed);
      }
    },
    [error, notify, setHistory, store],
  );

  const saveContext = useCallback(
    async (context: string) => {
      const id = meetingRef.current.id;
      if (!id) return;
      try {
        await meetingService.updateMeetingContext(id, context);
        merge({ context });
      } catch {
        error(T.error, T.contextFailed);
      }
    },
    [error, merge],
  );

  const rename = useCallback(
    async (title: string) => {
      const id = meetingRef.current.id;
      if (!id) return;
      let saved: Meeting;
      try {
        saved = await meetingService.updateMeetingTitle(id, title);
      } catch (failure) {
        rules?.renameFailed?.();
        throw failure;
      }
      merge({ title: saved.title ?? title, name: saved.name ?? title });
      rules?.renamed?.(saved.title ?? title);
    },
    [merge, rules],
  );

  const later = useCallback((fn: () => void, ms: number) => {
    timers.current.push(setTimeout(fn, ms));
  }, []);

  const generate = useCallback(
    async (meetingId: string, templateId: string | null) => {
      if (rules?.generate) {
        rules.generate();
        return;
      }
      const title = meetingRef.current.title || T.fallbackTitle;
      setGenerating(true);
      try {
        await meetingService.generateSummary(meetingId, templateId, true);
      } catch {
        setGenerating(false);
        error(T.error, T.generateFailed);
        return;
      }
      merge({ summary_status: "processing", template_id: templateId ?? undefined });
      const generations = useGenerationStore.getState();
      generations.addGeneration(meetingId, title);
      const started = Date.now();
      const poll = async () => {
        if (Date.now() - started >= GENERATION_LIMIT_MS) {
          generations.removeGeneration(meetingId);
          setGenerating(false);
          return;
        }
        let details: Meeting;
        try {
          details = await meetingService.getMeetingDetails(meetingId, { isPolling: true });
        } catch {
          later(() => void poll(), GENERATION_POLL_MS);
          return;
        }
        const patch = { ...details, template_id: templateId ?? details.template_id };
        if (meetingRef.current.id === meetingId) merge(patch);
        else store.getState().updateMeeting(meetingId, patch);
        if (details.summary_status === "completed") {
          setGenerating(false);
          setEditedSummary(details.summary_text ?? "");
          useGenerationStore.getState().markCompleted(meetingId);
          const completed = Date.now();
          const watch = () => {
            const record = useGenerationStore.getState().getActiveGeneration(meetingId);
            if (!record) return;
            if (record.animationDone || Date.now() - completed >= ANIMATION_LIMIT_MS) {
              later(() => useGenerationStore.getState().removeGeneration(meetingId), record.animationDone ? ANIMATION_LINGER_MS : 0);
              return;
            }
            later(watch, ANIMATION_CHECK_MS);
          };
          watch();
          return;
        }
        if (details.summary_status === "error") {
          setGenerating(false);
          useGenerationStore.getState().removeGeneration(meetingId);
          error(T.error, T.generationFailed);
          return;
        }
        later(() => void poll(), GENERATION_POLL_MS);
      };
      later(() => void poll(), GENERATION_POLL_MS);
    },
    [error, later, merge, rules, store],
  );

  const saveSummary = useCallback(async () => {
    const id = meetingRef.current.id;
    if (!id) return;
    if (rules?.saveSummary) {
      rules.saveSummary();
      setEditedSummary(meetingRef.current.summary_text ?? "");
      return;
    }
    try {
      await meetingService.updateMeetingSummary(id, editedSummary);
      merge({ summary_text: editedSummary });
      if (Date.now() - summarySavedAt.current >= SUMMARY_SAVED_EVERY_MS) {
        summarySavedAt.current = Date.now();
        notify.showSuccessPopup(T.summarySaved, T.summarySavedText);
      }
    } catch {
      error(T.error, T.summarySaveFailed);
    }
  }, [editedSummary, error, merge, notify, rules]);

  // Closing saves the edit the backend has not taken yet (an entry being
  // edited, or an edit whose save failed), and nothing else: a viewer who
  // may not edit, or who edited nothing, closes without a request. When
  // that save fails the detail stays open and offers to close with the edit
  // dropped.
  const close = useCallback(async () => {
    const shown = meetingRef.current;
    if (isOptimisticMeetingId(shown.id) || !mayEdit(shown)) return true;
    const editing = currentTextOf.current?.() ?? null;
    if (editing === null && saving.current) await saving.current.catch(() => undefined);
    const text = editing ?? unsaved.current;
    if (text === null) return true;
    unsaved.current = text;
    try {
      await meetingService.updateMeetingTranscript(shown.id, text);
    } catch {
      error(T.error, T.saveBeforeCloseFailed);
      setDiscardOffered(true);
      return false;
    }
    if (unsaved.current === text) unsaved.current = null;
    lastSaved.current = text;
    store.getState().updateMeeting(shown.id, { transcript_text: text });
    return true;
  }, [error, store]);

  // Closing with the unsaved edit dropped: the store goes back to the text
  // the backend holds.
  const discard = useCallback(() => {
    const shown = meetingRef.current;
    const dropped = unsaved.current;
    unsaved.current = null;
    setDiscardOffered(false);
    const held = store.getState().meetings.find((candidate) => candidate.id === shown.id);
    if (dropped !== null && held?.transcript_text === dropped) store.getState().updateMeeting(shown.id, { transcript_text: lastSaved.current });
    onClosed();
  }, [onClosed, store]);

  const deletion = rules?.deletion;
  const askDelete = useCallback(() => {
    const refusal = deletion?.refusal?.(meetingRef.current) ?? null;
    if (refusal) error(refusal.title, refusal.text);
    else setDeleteAsked(true);
  }, [deletion, error]);

  const confirmDelete = useCallback(async () => {
    if (!deletion) return;
    const id = meetingRef.current.id;
    setDeleting(true);
    try {
      await meetingService.deleteMeeting(id);
    } catch {
      setDeleting(false);
      error(T.error, deletion.failedText ?? T.deleteFailed);
      return;
    }
    // The meeting is gone: nothing of it is saved on the way out.
    unsaved.current = null;
    store.getState().removeMeeting(id);
    deletion.deleted?.(id);
    onClosed();
  }, [deletion, error, onClosed, store]);

  return (
    <>
      <MeetingDetailOverlay
        open
        meeting={meeting}
        initialTab={opening.tab}
        entries={entries}
        loading={loading}
        onLoadTranscript={loadTranscript}
        transcriptEditing={{
          onSaveContext: saveContext,
          onSaveSpeakerName: renameSpeaker,
          onSaveEntries: saveEntries,
          onUndo: () => void move(-1),
          onRedo: () => void move(1),
          canUndo: canUndo(history),
          canRedo: canRedo(history),
          currentTextSlot: currentTextOf,
          onSpeakersDetected: (names) => notify.showSuccessPopup(T.speakersFound, names.length > 0 ? T.speakersFoundText(names) : T.namesUpdated),
        }}
        summaryEditing={{ templates, selectedTemplateId, onSelectTemplate: setSelectedTemplateId, generating, editedSummary, onEditSummary: setEditedSummary, onSaveSummary: saveSummary }}
        onGenerate={generate}
        onRename={rename}
        onError={error}
        onClose={close}
        onClosed={onClosed}
        blockBackdropClose={blockBackdropClose}
        onOpenShare={rules?.share ?? (meeting.is_shared !== true || (meeting.permissions as { can_share?: unknown } | undefined)?.can_share === true ? () => setShareOpen(true) : undefined)}
        onDelete={deletion?.offered(meeting) ? askDelete : undefined}
      />
      <MeetingShareFlow meeting={meeting} open={shareOpen} onOpenChange={setShareOpen} />
      {deleteAsked ? <DeleteMeetingDialog title={meeting.title || meeting.name || T.fallbackTitle} running={deleting} onYes={() => void confirmDelete()} onNo={() => setDeleteAsked(false)} /> : null}
      {discardOffered ? <DiscardEditDialog onStay={() => setDiscardOffered(false)} onDiscard={discard} /> : null}
    </>
  );
}
