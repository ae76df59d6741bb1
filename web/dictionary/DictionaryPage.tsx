// The user's own vocabulary, beside the organisation's (read-only). Each
// change sends the whole own list. The list can be changed only once it
// was read: a page whose read failed would otherwise replace the stored
// list with the little it shows.

import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import { profileService, type ContextBiasWordsService } from "../data/profileService";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { LottieAnimation } from "../ui/LottieAnimation";
import { addWord, editWord, matching, MAX_WORD_LENGTH, removeWord, SEARCH_FROM_WORDS, type Change } from "./dictionaryWords";
import { DICTIONARY_EXAMPLES, dictionaryTexts as texts } from "./texts";
import "./dictionary.css";

type Load = "loading" | "ready" | "failed";

const EMPTY_ORG = { words: [], count: 0, read_only: true };

function saveFailureText(error: unknown): string {
  const message = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === "string" && message !== "" ? message : texts.saveFailed;
}

export function Dictionary({ service = profileService }: { service?: ContextBiasWordsService }) {
  const notify = useNotification();
  const [load, setLoad] = useState<Load>("loading");
  const [own, setOwn] = useState<string[]>([]);
  const [org, setOrg] = useState<string[]>([]);
  const [typed, setTyped] = useState("");
  const [query, setQuery] = useState("");
  const [saving, setSaving] = useState(0);
  const [editing, setEditingState] = useState<{ index: number; text: string } | null>(null);
  // The edit as the handlers see it: a field removed by Escape may still
  // report leaving it.
  const editingNow = useRef<{ index: number; text: string } | null>(null);
  const setEditing = (next: { index: number; text: string } | null) => {
    editingNow.current = next;
    setEditingState(next);
  };
  const field = useRef<HTMLInputElement>(null);
  // Saves run one after the other, so the last list sent is the last one made.
  const saves = useRef<Promise<void>>(Promise.resolve());
  const editable = load === "ready";

  // Each attempt to read the lists; a retry starts the next.
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let gone = false;
    void Promise.all([service.getContextBiasWords(), service.getOrgContextBiasWords().catch(() => EMPTY_ORG)]).then(
      ([mine, theirs]) => {
        if (gone) return;
        setOwn(mine.words ?? []);
        setOrg(theirs.words ?? []);
        setLoad("ready");
      },
      (error: unknown) => {
        if (gone) return;
        pageLogger.error(texts.loadLog, error);
        setOwn([]);
        setOrg([]);
        setLoad("failed");
      },
    );
    return () => {
      gone = true;
    };
  }, [service, attempt]);

  function retry() {
    setLoad("loading");
    setAttempt((count) => count + 1);
  }

  function save(words: string[]) {
    setOwn(words);
    setSaving((count) => count + 1);
    saves.current = saves.current.then(async () => {
      try {
        await service.updateContextBiasWords(words);
      } catch (error) {
        notify.showErrorPopup(texts.error, saveFailureText(error));
      } finally {
        setSaving((count) => count - 1);
      }
    });
  }

  // A change the user made: saved, or the refusal shown.
  function apply(change: Change, announce: boolean): boolean {
    if (!editable) return false;
    if (change.kind === "duplicate") {
      if (announce) notify.showErrorPopup(texts.error, texts.duplicate);
      return false;
    }
    if (change.kind === "none") return false;
    save(change.words);
    return true;
  }

  function add(word: string, example: boolean) {
    const change = addWord(own, org, word);
    if (!apply(change, !example) || change.kind !== "changed") return;
    notify.showSuccessPopup(texts.addedTitle, texts.added(change.word ?? ""));
    if (!example) {
      setTyped("");
      field.current?.focus();
    }
  }

  function commitEdit() {
    const edit = editingNow.current;
    if (!edit) return;
    setEditing(null);
    apply(editWord(own, edit.index, edit.text), true);
  }

  function editKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Enter") {
      event.preventDefault();
      commitEdit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      setEditing(null);
    }
  }

  const remaining = DICTIONARY_EXAMPLES.filter((example) => !own.includes(example) && !org.includes(example));
  const showExamples = editable && own.length === 0 && org.length === 0 && remaining.length > 0;
  const searchable = own.length + org.length >= SEARCH_FROM_WORDS;
  const shownOrg = searchable ? matching(org, query) : org;
  const shownOwn = own.map((word, index) => ({ word, index })).filter(({ word }) => !searchable || matching([word], query).length > 0);

  return (
    <main className="dictionary-page">
      <h1>{texts.title}</h1>
      <p className="dictionary-intro">{texts.intro}</p>

      <form
        className="dictionary-add"
        onSubmit={(event) => {
          event.preventDefault();
          add(typed, false);
        }}
      >
        <input
          ref={field}
          type="text"
          value={typed}
          maxLength={MAX_WORD_LENGTH}
          placeholder={texts.fieldPlaceholder}
          aria-label={texts.fieldLabel}
          disabled={!editable}
          onChange={(event) => setTyped(event.target.value)}
        />
        <button type="submit" aria-label={texts.add} disabled={!editable || typed.trim() === ""}>
          +
        </button>
        {saving > 0 ? <span className="kit-spinner" role="status" aria-label={texts.saving} /> : null}
      </form>

      {load === "loading" ? (
        <div className="dictionary-skeleton" role="progressbar" aria-label={texts.loading}>
          <span />
          <span />
          <span />
        </div>
      ) : null}

      {load === "failed" ? (
        <div className="dictionary-failed" role="alert">
          <p>{texts.loadFailed}</p>
          <button type="button" className="kit-link-button" onClick={retry}>
            {texts.retry}
          </button>
        </div>
      ) : null}

      {showExamples ? (
        <section className="dictionary-examples" aria-label={texts.examplesTitle}>
          <h2>{texts.examplesTitle}</h2>
          <div className="dictionary-chips">
            {remaining.map((example) => (
              <button key={example} type="button" className="chip chip-example" onClick={() => add(example, true)}>
                + {example}
              </button>
            ))}
          </div>
        </section>
      ) : null}

      {load === "ready" && !showExamples ? (
        <section className="dictionary-words">
          {searchable ? (
            <input type="search" className="dictionary-search" value={query} placeholder={texts.searchPlaceholder} aria-label={texts.searchLabel} onChange={(event) => setQuery(event.target.value)} />
          ) : null}
          <ul className="dictionary-chips">
            {shownOrg.map((word) => (
              <li key={`org-${word}`} className="chip chip-org" title={texts.orgTooltip}>
                {word}
              </li>
            ))}
            {shownOwn.map(({ word, index }) =>
              editing?.index === index ? (
                <li key={`own-${index}`} className="chip chip-own chip-editing">
                  <input
                    type="text"
                    autoFocus
                    aria-label={texts.editLabel}
                    value={editing.text}
                    maxLength={MAX_WORD_LENGTH}
                    style={{ width: `${Math.max(3, editing.text.length + 1)}ch` }}
                    onFocus={(event) => event.currentTarget.select()}
                    onChange={(event) => setEditing({ index, text: event.target.value })}
                    onKeyDown={editKey}
                    onBlur={commitEdit}
                  />
                </li>
              ) : (
                <li key={`own-${index}`} className="chip chip-own">
                  <span>{word}</span>
                  <button type="button" aria-label={texts.edit(word)} onClick={() => setEditing({ index, text: word })}>
                    ✎
                  </button>
                  <button type="button" aria-label={texts.remove(word)} onClick={() => apply({ kind: "changed", words: removeWord(own, index) }, true)}>
                    ×
                  </button>
                </li>
              ),
            )}
          </ul>
          {searchable && query !== "" && shownOrg.length === 0 && shownOwn.length === 0 ? <p>{texts.noMatch}</p> : null}
        </section>
      ) : null}

      <LottieAnimation className="dictionary-animation" src="/animations/typing-hands.json" speed={0.75} width={240} height={160} />
    </main>
  );
}

export default function DictionaryPage() {
  return <Dictionary />;
}
