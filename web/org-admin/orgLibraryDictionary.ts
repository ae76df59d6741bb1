// The organisation dictionary page's rules: an entry that comes back is
// put first unless its id is already listed (then it takes that place),
// the counts and the page's texts.

import { plural } from "../ui/plural";
import { idOf } from "./orgLibraryFolders";

export interface DictionaryEntry {
  id: string | number;
  word: string;
  created_by_email?: string | null;
  created_by_name?: string | null;
}

export const WORD_LIMIT = 120;

// The list after an addition: the entry replaces the one of the same id
// where it stands, else it goes first. A word added twice shows once.
export function mergedEntries(entries: readonly DictionaryEntry[], added: DictionaryEntry): DictionaryEntry[] {
  const id = idOf(added.id);
  if (entries.some((entry) => idOf(entry.id) === id)) return entries.map((entry) => (idOf(entry.id) === id ? added : entry));
  return [added, ...entries];
}

export const withoutEntry = (entries: readonly DictionaryEntry[], id: string): DictionaryEntry[] => entries.filter((entry) => idOf(entry.id) !== id);

// The entries of a reply, those with an id and a word only.
export function entriesOf(reply: unknown): DictionaryEntry[] {
  const list = typeof reply === "object" && reply !== null ? (reply as { entries?: unknown }).entries : null;
  return Array.isArray(list) ? list.filter((entry): entry is DictionaryEntry => isEntry(entry)) : [];
}

export function isEntry(value: unknown): value is DictionaryEntry {
  if (typeof value !== "object" || value === null) return false;
  const { id, word } = value as { id?: unknown; word?: unknown };
  return idOf(id) !== "" && typeof word === "string";
}

// The chip's tooltip: who added the word, when known.
export function addedByText(entry: DictionaryEntry): string | undefined {
  const who = entry.created_by_name || entry.created_by_email;
  return who ? `Ajouté par ${who}` : undefined;
}

export const dictionaryTexts = {
  heading: "Dictionnaire",
  intro:
    "Mots et expressions ajoutés ici sont automatiquement pris en compte par la transcription pour tous les membres de cette organisation et de ses sous-organisations. Utile pour les acronymes internes, noms de clients, jargon métier.",
  loadFailed: "Impossible de charger le dictionnaire.",
  loading: "Chargement…",
  count: (n: number) => `${n} ${plural(n, "mot")} ${plural(n, "actif")}`,
  noneTitle: "Aucun mot dans le dictionnaire",
  noneText: "Commence par ajouter tes acronymes ou termes métier ci-dessus.",
  placeholder: "Ajoute un mot ou une expression (ex: ACME, RGPD, BizDev)",
  fieldLabel: "Nouveau mot",
  counter: (n: number) => `${n} / ${WORD_LIMIT}`,
  add: "Ajouter",
  addFailed: "Impossible d'ajouter ce mot. Vérifie qu'il fait moins de 120 caractères.",
  deleteFailed: "Suppression échouée. Réessaie.",
  deleteWord: (word: string) => `Supprimer « ${word} »`,
  deleting: "Suppression…",
  dismiss: "Fermer",
} as const;
