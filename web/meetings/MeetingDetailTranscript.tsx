// The "Échanges" tab: the transcript by speaker, edited in place (text,
// speaker, split, delete, insert), the participants and their names, the
// meeting's context, undo and redo, the search and the export menu. From
// 80 entries only the rows in view are drawn.

import { useVirtualizer } from "@tanstack/react-virtual";
import { Fragment, useCallback, useDeferredValue, useEffect, useId, useMemo, useRef, useState, type CSSProperties, type RefObject, type ReactNode } from "react";

import { meetingService, type Meeting } from "../data";
import { pageLogger } from "../shell/pageLogger";
import { Dialog } from "../ui/Dialog";
import { TranscriptSkeleton } from "../ui/Skeleton";
import type { TranscriptEntry } from "../ui/transcript";
import {
  estimateRowHeight,
  foldForSearch,
  formatTranscriptEntries,
  isTranscriptProcessing,
  needsSpeakerNames,
  speakerAvatarUrl,
  speakerInitial,
  splitAtCaret,
  transcriptStatusOf,
  VIRTUAL_FROM_ENTRIES,
  VIRTUAL_OVERSCAN,
} from "./meetingDetailRules";
import { detailTexts as T } from "./texts";
import { TranscriptExportButton } from "./TranscriptExportButton";

export const TRANSCRIPT_RELOAD_MS = 3_000;
export const CONTEXT_LIMIT = 2_000;

const PALETTE = [
  "#2563eb",
  "#db2777",
  "#059669",
  "#d97706",
  "#7c3aed",
  "#dc2626",
  "#0891b2",
  "#65a30d",
  "#c026d3",
  "#0d9488",
  "#ea580c",
  "#4f46e5",
  "#be123c",
  "#15803d",
  "#a16207",
  "#6d28d9",
  "#b91c1c",
  "#0e7490",
  "#4d7c0f",
  "#9333ea",
];

// What the host keeps of the transcript's editing: the saves and the
// undo history.
export interface TranscriptEditing {
  onSaveContext: (context: string) => Promise<void>;
  onSaveSpeakerName: (speakerId: string, name: string) => Promise<void>;
  onSaveEntries: (entries: TranscriptEntry[]) => Promise<void>;
  onUndo: () => void;
  onRedo: () => void;
  canUndo: boolean;
  canRedo: boolean;
  currentTextSlot: RefObject<(() => string | null) | null>;
  onSpeakersDetected: (names: string[]) => void;
}

export interface MeetingDetailTranscriptProps extends TranscriptEditing {
  meeting: Meeting;
  entries: TranscriptEntry[];
  loading: boolean;
  canEdit: boolean;
  owner: boolean;
  skipFirstLoad: boolean;
  participantsOpen: boolean;
  onParticipantsOpen: (open: boolean) => void;
  onLoad: (meetingId: string, quiet: boolean) => Promise<void>;
  onError: (title: string, text: string) => void;
}

// The speakers in order of first appearance.
function speakersOf(entries: readonly TranscriptEntry[]): { id: string; name: string }[] {
  const seen = new Map<string, string>();
  for (const entry of entries) if (!seen.has(entry.speakerId)) seen.set(entry.speakerId, entry.speaker);
  return [...seen].map(([id, name]) => ({ id, name }));
}

function Marked({ text, query }: { text: string; query: string }): ReactNode {
  if (query === "") return text;
  const folded = foldForSearch(text);
  // Folding keeps one character a character for the page's texts, so the
  // places found in the folded text are the places in the text.
  if (folded.length !== text.length) return text;
  const parts: ReactNode[] = [];
  let from = 0;
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) {
    parts.push(text.slice(from, at), <mark key={at}>{text.slice(at, at + query.length)}</mark>);
    from = at + query.length;
  }
  parts.push(text.slice(from));
  return parts;
}

function SpeakerAvatar({ meetingId, rank }: { meetingId: string; rank: number }) {
  const [failed, setFailed] = useState(false);
  const colour = PALETTE[rank % PALETTE.length];
  return failed ? (
    <span className="speaker-avatar" style={{ background: colour }} aria-hidden="true">
      {speakerInitial(rank)}
    </span>
  ) : (
    <img className="speaker-avatar" src={speakerAvatarUrl(meetingId, rank)} alt="" style={{ borderColor: colour }} onError={() => setFailed(true)} />
  );
}

function SpeakerName({ name, onSave, onDone }: { name: string; onSave: (name: string) => void; onDone: () => void }) {
  const [text, setText] = useState(name);
  const done = useRef(false);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save && text.trim() !== "" && text.trim() !== name) onSave(text.trim());
    onDone();
  };
  return (
    <input
      className="speaker-name-input"
      aria-label={T.speakerPlaceholder}
      placeholder={T.speakerPlaceholder}
      value={text}
      autoFocus
      onChange={(event) => setText(event.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (event.key === "Enter") finish(true);
        if (event.key === "Escape") {
          event.stopPropagation();
          event.preventDefault();
          finish(false);
        }
      }}
    />
  );
}

function SplitDialog({ text, onSplit, onCancel }: { text: string; onSplit: (halves: [string, string]) => void; onCancel: () => void }) {
  const id = useId();
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const middle = Math.floor(text.length / 2);
    area.current?.focus();
    area.current?.setSelectionRange(middle, middle);
  }, [text]);
  const split = () => {
    const halves = splitAtCaret(text, area.current?.selectionStart ?? 0);
    if (halves) onSplit(halves);
  };
  return (
    <Dialog onClose={onCancel} labelledBy={`${id}-t`} describedBy={`${id}-d`} className="detail-dialog">
      <h3 id={`${id}-t`}>{T.split}</h3>
      <p id={`${id}-d`}>{T.splitHint}</p>
      <textarea ref={area} aria-label={T.split} readOnly value={text} rows={6} />
      <div className="detail-dialog-buttons">
        <button type="button" onClick={onCancel}>
          {T.cancel}
        </button>
        <button type="button" className="detail-primary" onClick={split}>
          {T.splitHere}
        </button>
      </div>
    </Dialog>
  );
}

function AddForm({ speakers, onAdd, onCancel }: { speakers: { id: string; name: string }[]; onAdd: (speaker: { id: string; name: string }, text: string) => void; onCancel: () => void }) {
  const [choice, setChoice] = useState(speakers[0]?.id ?? "__other");
  const [other, setOther] = useState("");
  const [text, setText] = useState("");
  // A new speaker's id is made when the entry is added.
  const chosen = choice === "__other" ? (other.trim() ? { id: "", name: other.trim() } : null) : (speakers.find((s) => s.id === choice) ?? null);
  return (
    <div className="transcript-add-form">
      <select aria-label={T.speakerPlaceholder} value={choice} onChange={(event) => setChoice(event.target.value)}>
        {speakers.map((speaker) => (
          <option key={speaker.id} value={speaker.id}>
            {speaker.name}
          </option>
        ))}
        <option value="__other">{T.otherSpeaker}</option>
      </select>
      {choice === "__other" ? <input aria-label={T.speakerPlaceholder} placeholder={T.speakerPlaceholder} value={other} onChange={(event) => setOther(event.target.value)} /> : null}
      <textarea aria-label={T.entryText} placeholder={T.entryText} value={text} onChange={(event) => setText(event.target.value)} />
      <div className="detail-dialog-buttons">
        <button type="button" onClick={onCancel}>
          {T.cancel}
        </button>
        <button type="button" className="detail-primary" disabled={!chosen || text.trim() === ""} onClick={() => chosen && onAdd(chosen, text.trim())}>
          {T.add}
        </button>
      </div>
    </div>
  );
}

export function MeetingDetailTranscript(props: MeetingDetailTranscriptProps) {
  const { meeting, entries, loading, canEdit, owner, onLoad, onSaveEntries, onError, currentTextSlot } = props;
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);
  const [splitting, setSplitting] = useState<number | null>(null);
  const [reassigning, setReassigning] = useState<number | null>(null);
  const [addAfter, setAddAfter] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [contextOpen, setContextOpen] = useState(Boolean(meeting.context));
  const [context, setContext] = useState(meeting.context ?? "");
  const [searchOpen, setSearchOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [detecting, setDetecting] = useState(false);
  const deferredSearch = useDeferredValue(search);
  const query = foldForSearch(deferredSearch.trim());
  const savedContext = useRef(meeting.context ?? "");
  const loadedFor = useRef<string | null>(null);
  const detectedFor = useRef<string | null>(null);
  const announced = useRef<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const status = transcriptStatusOf(meeting);
  const processing = isTranscriptProcessing(meeting, entries.length);
  const speakers = useMemo(() => speakersOf(entries), [entries]);
  const rankOf = useMemo(() => new Map(speakers.map((speaker, rank) => [speaker.id, rank])), [speakers]);

  // The text the host saves on closing: only an entry being edited whose
  // text changed, as the entries shown are saved already.
  useEffect(() => {
    currentTextSlot.current = () => {
      if (!editing) return null;
      const entry = entries[editing.index];
      const text = editing.text.trim();
      if (!entry || text === "" || text === entry.text.trim()) return null;
      return formatTranscriptEntries(entries.map((shown, index) => (index === editing.index ? { ...shown, text } : shown)));
    };
    return () => {
      currentTextSlot.current = null;
    };
  }, [currentTextSlot, editing, entries]);

  // The transcript once per meeting, quietly when entries are shown.
  useEffect(() => {
    if (loading || loadedFor.current === meeting.id) return;
    loadedFor.current = meeting.id;
    onLoad(meeting.id, entries.length > 0).catch(() => undefined);
  }, [entries.length, loading, meeting.id, onLoad]);

  // A transcript still being made is read again every 3 s.
  useEffect(() => {
    if (!processing) return undefined;
    let stopped = false;
    const timer = setInterval(() => {
      onLoad(meeting.id, true).catch((failure: unknown) => {
        const text = failure instanceof Error ? failure.message : String(failure);
        if (!stopped && (text.includes("401") || (failure as { status?: number }).status === 401)) {
          stopped = true;
          clearInterval(timer);
        }
      });
    }, TRANSCRIPT_RELOAD_MS);
    return () => clearInterval(timer);
  }, [meeting.id, onLoad, processing]);

  const detect = useCallback(
    async (onDemand: boolean) => {
      setDetecting(true);
      try {
        const answer = await meetingService.autoDetectSpeakers(meeting.id);
        await onLoad(meeting.id, true).catch(() => undefined);
        const names = answer.detected
          .map((item) => (typeof item === "string" ? item : (item as { name?: unknown } | null)?.name))
          .filter((name): name is string => typeof name === "string" && name !== "");
        if (answer.success && names.length > 0) {
          const key = `${meeting.id}:${names.join(",")}`;
          if (announced.current !== key) {
            announced.current = key;
            props.onSpeakersDetected(names);
          }
        } else if (onDemand) props.onParticipantsOpen(true);
      } catch (failure) {
        if (onDemand) onError(T.detectionFailed, (failure instanceof Error && failure.message) || T.detectionFailedDefault);
        else pageLogger.warn("[speakers] detection failed", failure);
      } finally {
        setDetecting(false);
      }
    },
    [meeting.id, onError, onLoad, props],
  );

  const namesWanted = entries.length > 0 && needsSpeakerNames(entries);
  useEffect(() => {
    if (!owner || loading || processing || !namesWanted || detectedFor.current === meeting.id) return;
    detectedFor.current = meeting.id;
    void detect(false);
  }, [detect, loading, meeting.id, namesWanted, owner, processing]);

  // Undo, redo and the search from the keyboard.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      const inField = target?.closest("input, textarea, [contenteditable='true']") !== null && target !== null;
      const mod = event.ctrlKey || event.metaKey;
      if (!mod) return;
      const key = event.key.toLowerCase();
      if (key === "f") {
        event.preventDefault();
        setSearchOpen(true);
        return;
      }
      if (inField || !canEdit) return;
      if (key === "z" && !event.shiftKey) {
        event.preventDefault();
        props.onUndo();
      } else if ((key === "z" && event.shiftKey) || key === "y") {
        event.preventDefault();
        props.onRedo();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [canEdit, props]);

  const save = (next: TranscriptEntry[]) => {
    onSaveEntries(next).catch(() => undefined);
  };

  const finishEdit = (keep: boolean) => {
    if (!editing) return;
    const entry = entries[editing.index];
    const text = editing.text.trim();
    setEditing(null);
    if (keep && entry && text !== "" && text !== entry.text.trim()) save(entries.map((e, i) => (i === editing.index ? { ...e, text } : e)));
  };

  const virtual = entries.length >= VIRTUAL_FROM_ENTRIES;
  // eslint-disable-next-line react-hooks/incompatible-library -- the rows are drawn from its answers each render
  const virtualizer = useVirtualizer({
    count: virtual ? entries.length : 0,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => estimateRowHeight({ index, entries, canEdit, addFormAfter: addAfter }),
    overscan: VIRTUAL_OVERSCAN,
  });

  const row = (index: number) => {
    const entry = entries[index];
    if (!entry) return null;
    const previous = entries[index - 1];
    const next = entries[index + 1];
    const rank = rankOf.get(entry.speakerId) ?? 0;
    const changed = !previous || previous.speakerId !== entry.speakerId;
    const isEditing = editing?.index === index;
    return (
      <div className="transcript-entry" data-entry={index}>
        {changed ? (
          <div className="transcript-speaker" style={{ "--speaker-colour": PALETTE[rank % PALETTE.length] } as CSSProperties}>
            <SpeakerAvatar meetingId={meeting.id} rank={rank} />
            <strong>{entry.speaker}</strong>
            {entry.timestamp ? <span className="detail-muted"> {entry.timestamp}</span> : null}
          </div>
        ) : entry.timestamp ? (
          <span className="detail-muted">{entry.timestamp}</span>
        ) : null}
        <div className="transcript-text-row">
          {isEditing ? (
            <textarea
              className="transcript-text-input"
              aria-label={entry.speaker}
              autoFocus
              value={editing.text}
              onChange={(event) => setEditing({ index, text: event.target.value })}
              onBlur={() => finishEdit(true)}
              onKeyDown={(event) => {
                if (event.key === "Enter") event.preventDefault();
                if (event.key === "Escape") {
                  event.preventDefault();
                  event.stopPropagation();
                  setEditing(null);
                }
              }}
            />
          ) : (
            <p
              className={canEdit ? "transcript-text transcript-editable" : "transcript-text"}
              tabIndex={canEdit ? 0 : undefined}
              onClick={() => canEdit && splitting === null && setEditing({ index, text: entry.text })}
              onKeyDown={(event) => {
                if (canEdit && event.key === "Enter" && splitting === null) {
                  event.preventDefault();
                  setEditing({ index, text: entry.text });
                }
              }}
            >
              <Marked text={entry.text} query={query} />
            </p>
          )}
          {canEdit && !isEditing ? (
            <span className="transcript-actions">
              <button type="button" disabled={entry.text.length < 2} onClick={() => setSplitting(index)}>
                {T.split}
              </button>
              {speakers.length > 1 ? (
                <button type="button" aria-expanded={reassigning === index} onClick={() => setReassigning(reassigning === index ? null : index)}>
                  {T.reassign}
                </button>
              ) : null}
              {entries.length > 1 ? (
                <button type="button" onClick={() => save(entries.filter((_, i) => i !== index))}>
                  {T.deleteEntry}
                </button>
              ) : null}
            </span>
          ) : null}
        </div>
        {reassigning === index ? (
          <div className="transcript-menu" role="menu" aria-label={T.assignTo}>
            {speakers
              .filter((speaker) => speaker.id !== entry.speakerId)
              .map((speaker) => (
                <button
                  key={speaker.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setReassigning(null);
                    save(entries.map((e, i) => (i === index ? { ...e, speaker: speaker.name, speakerId: speaker.id } : e)));
                  }}
                >
                  {speaker.name}
                </button>
              ))}
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setReassigning(null);
                props.onParticipantsOpen(true);
                setRenaming(entry.speakerId);
              }}
            >
              {T.renameSpeaker}
            </button>
          </div>
        ) : null}
        {canEdit && next && next.speakerId !== entry.speakerId ? (
          addAfter === index ? (
            <AddForm
              speakers={speakers}
              onCancel={() => setAddAfter(null)}
              onAdd={(speaker, text) => {
                setAddAfter(null);
                const speakerId = speaker.id || `speaker_new_${String(Date.now())}`;
                save([...entries.slice(0, index + 1), { speakerId, speaker: speaker.name, text }, ...entries.slice(index + 1)]);
              }}
            />
          ) : (
            <button type="button" className="transcript-add" aria-label={T.addEntry} title={T.addEntry} onClick={() => setAddAfter(index)}>
              +
            </button>
          )
        ) : null}
      </div>
    );
  };

  let content: ReactNode;
  if ((loading || processing) && entries.length === 0 && status !== "error") content = <TranscriptSkeleton />;
  else if (status === "error") {
    const text = meeting.transcript_text;
    const shown = text && !text.includes("invalid_request") && !text.trimStart().startsWith("{") ? text : T.transcriptFailedDefault;
    content = (
      <div className="detail-state" role="status">
        <h3>{T.transcriptFailed}</h3>
        <p>{shown}</p>
        <button
          type="button"
          onClick={() => {
            meetingService
              .retryTranscription(meeting.id)
              .catch((failure: unknown) => pageLogger.warn("[meeting-detail] retry failed", failure))
              .finally(() => void onLoad(meeting.id, false).catch(() => undefined));
          }}
        >
          {T.retryTranscription}
        </button>
      </div>
    );
  } else if (entries.length > 0 && virtual) {
    content = (
      <div ref={scroller} className="transcript-scroller" data-virtual="true">
        <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
          {virtualizer.getVirtualItems().map((item) => (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              className="transcript-row"
              style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${String(item.start)}px)` }}
            >
              {row(item.index)}
            </div>
          ))}
        </div>
      </div>
    );
  } else if (entries.length > 0) {
    content = (
      <div ref={scroller} className="transcript-scroller">
        {entries.map((_, index) => (
          <Fragment key={index}>{row(index)}</Fragment>
        ))}
      </div>
    );
  } else if (status === "completed") {
    content = (
      <div className="detail-state">
        <h3>{T.transcriptUnavailable}</h3>
        <p>{T.transcriptUnavailableText}</p>
      </div>
    );
  } else
    content = (
      <p className="detail-state" role="status">
        {T.processing}
      </p>
    );

  const busy = editing !== null || splitting !== null;
  return (
    <div className="transcript-tab">
      <div className="transcript-toolbar">
        <button type="button" aria-expanded={props.participantsOpen} onClick={() => props.onParticipantsOpen(!props.participantsOpen)}>
          {T.participants(speakers.length)}
        </button>
        {canEdit ? (
          <>
            <button type="button" aria-expanded={helpOpen} onClick={() => setHelpOpen(!helpOpen)}>
              {T.editHelp}
            </button>
            <button type="button" aria-expanded={contextOpen} onClick={() => setContextOpen(!contextOpen)}>
              {T.context}
            </button>
            <button type="button" disabled={!props.canUndo} onClick={props.onUndo}>
              {T.undo}
            </button>
            <button type="button" disabled={!props.canRedo} onClick={props.onRedo}>
              {T.redo}
            </button>
          </>
        ) : null}
        {!busy ? (
          <TranscriptExportButton
            entries={entries}
            meetingId={meeting.id}
            meetingName={meeting.title || meeting.name || T.untitled}
            meetingDate={meeting.created_at ? new Date(meeting.created_at).toLocaleDateString("fr-FR") : ""}
            onError={(message) => onError(T.error, message)}
          />
        ) : null}
      </div>
      {searchOpen ? (
        <input
          type="search"
          className="transcript-search"
          aria-label={T.search}
          placeholder={T.search}
          autoFocus
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              setSearch("");
              setSearchOpen(false);
            }
          }}
        />
      ) : null}
      {props.participantsOpen ? (
        <ul className="transcript-participants" aria-label={T.participants(speakers.length)}>
          {speakers.map((speaker, rank) => (
            <li key={speaker.id}>
              <SpeakerAvatar meetingId={meeting.id} rank={rank} />
              {renaming === speaker.id && canEdit ? (
                <SpeakerName name={speaker.name} onDone={() => setRenaming(null)} onSave={(name) => void props.onSaveSpeakerName(speaker.id, name)} />
              ) : (
                <button type="button" disabled={!canEdit} onClick={() => setRenaming(speaker.id)}>
                  {speaker.name}
                </button>
              )}
            </li>
          ))}
        </ul>
      ) : namesWanted && canEdit ? (
        <p className="transcript-hint">
          {T.namesHint}{" "}
          <button type="button" disabled={detecting} onClick={() => void detect(true)}>
            {detecting ? T.detecting : T.identify}
          </button>
        </p>
      ) : null}
      {helpOpen ? (
        <ul className="transcript-help">
          {T.helpLines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      ) : null}
      {contextOpen && canEdit ? (
        <div className="transcript-context">
          <label htmlFor={`${meeting.id}-context`}>{T.contextLabel}</label>
          <textarea
            id={`${meeting.id}-context`}
            maxLength={CONTEXT_LIMIT}
            placeholder={T.contextPlaceholder}
            value={context}
            onChange={(event) => setContext(event.target.value.slice(0, CONTEXT_LIMIT))}
            onBlur={() => {
              if (context.trim() === savedContext.current.trim()) return;
              savedContext.current = context;
              void props.onSaveContext(context);
            }}
          />
          <span className="detail-muted">{T.contextCounter(context.length)}</span>
        </div>
      ) : null}
      {content}
      {splitting !== null && entries[splitting] ? (
        <SplitDialog
          text={entries[splitting].text}
          onCancel={() => setSplitting(null)}
          onSplit={([head, tail]) => {
            const at = splitting;
            const entry = entries[at];
            setSplitting(null);
            if (!entry) return;
            save([...entries.slice(0, at), { ...entry, text: head }, { ...entry, text: tail, timestamp: undefined }, ...entries.slice(at + 1)]);
          }}
        />
      ) : null}
    </div>
  );
}
