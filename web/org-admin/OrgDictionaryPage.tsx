// The organisation's dictionary: the words the transcription favours for
// every member of the organisation and of its sub-organisations. Adding a
// word already listed does not show it twice.

import { useEffect, useId, useState, type SyntheticEvent } from "react";

import { orgAdminService, type OrgAdminService } from "../data/orgAdminService";
import { pageLogger } from "../shell/pageLogger";
import { DismissibleAlert } from "../ui/DismissibleAlert";
import { addedByText, dictionaryTexts as T, entriesOf, isEntry, mergedEntries, WORD_LIMIT, withoutEntry, type DictionaryEntry } from "./orgLibraryDictionary";
import { idOf } from "./orgLibraryFolders";
import { LibraryEmpty } from "./OrgLibraryParts";
import { ListNotRead, OrgPageHeader } from "./OrgPageParts";
import { readWhileCurrent } from "../ui/readWhileCurrent";

import "./orgLibrary.css";

export default function OrgDictionaryPage({ orgId, service = orgAdminService }: { orgId: string; service?: OrgAdminService }) {
  const [entries, setEntries] = useState<DictionaryEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [word, setWord] = useState("");
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<ReadonlySet<string>>(new Set());
  const [banner, setBanner] = useState<string | null>(null);
  const fieldId = useId();

  useEffect(
    () =>
      readWhileCurrent(
        service.getOrgDictionary(orgId),
        (reply) => {
          setEntries(entriesOf(reply));
          setFailed(false);
        },
        (error) => {
          pageLogger.warn("[OrgDictionaryPage] lecture du dictionnaire", error);
          setFailed(true);
        },
      ),
    [orgId, service],
  );

  const trimmed = word.trim();
  const add = (event: SyntheticEvent) => {
    event.preventDefault();
    if (trimmed === "" || adding) return;
    setAdding(true);
    service
      .addOrgDictionaryWord(orgId, trimmed)
      .then((entry) => {
        if (!isEntry(entry)) throw new Error("réponse sans mot");
        setEntries((listed) => mergedEntries(listed ?? [], entry));
        setWord("");
        setBanner(null);
      })
      .catch((error: unknown) => {
        pageLogger.warn("[OrgDictionaryPage] ajout d'un mot", error);
        setBanner(T.addFailed);
      })
      .finally(() => setAdding(false));
  };

  const remove = (entry: DictionaryEntry) => {
    const id = idOf(entry.id);
    if (removing.has(id)) return;
    setRemoving((held) => new Set(held).add(id));
    service
      .deleteOrgDictionaryWord(orgId, id)
      .then(() => setEntries((listed) => withoutEntry(listed ?? [], id)))
      .catch((error: unknown) => {
        pageLogger.warn("[OrgDictionaryPage] suppression d'un mot", error);
        setBanner(T.deleteFailed);
      })
      .finally(() =>
        setRemoving((held) => {
          const next = new Set(held);
          next.delete(id);
          return next;
        }),
      );
  };

  let body;
  if (failed || entries === null) body = <ListNotRead failed={failed} failedText={T.loadFailed} label={T.loading} />;
  else if (entries.length === 0) body = <LibraryEmpty title={T.noneTitle} text={T.noneText} />;
  else
    body = (
      <ul className="org-library-words" aria-label={T.heading}>
        {entries.map((entry) => {
          const id = idOf(entry.id);
          const busy = removing.has(id);
          return (
            <li key={id} className="org-library-word" title={addedByText(entry)}>
              <span>{entry.word}</span>
              <button type="button" aria-label={T.deleteWord(entry.word)} disabled={busy} onClick={() => remove(entry)}>
                {busy ? <span className="org-library-mini-spinner" role="status" aria-label={T.deleting} /> : "×"}
              </button>
            </li>
          );
        })}
      </ul>
    );

  return (
    <section className="org-page org-library-page">
      <OrgPageHeader title={T.heading} summary={T.intro} />
      <DismissibleAlert text={banner} dismissLabel={T.dismiss} onDismiss={() => setBanner(null)} className="org-library-banner" />
      <form className="org-library-add" onSubmit={add}>
        <label htmlFor={fieldId} className="org-page__hidden">
          {T.fieldLabel}
        </label>
        <input id={fieldId} value={word} maxLength={WORD_LIMIT} placeholder={T.placeholder} onChange={(event) => setWord(event.target.value)} />
        <span className="org-library-counter">{T.counter(word.length)}</span>
        <button type="submit" className="admin-button admin-button--primary" disabled={trimmed === "" || adding}>
          {T.add}
        </button>
      </form>
      <p className="org-library-muted">{entries === null && !failed ? T.loading : T.count(entries?.length ?? 0)}</p>
      {body}
    </section>
  );
}
