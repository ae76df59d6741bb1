// The own word list's rules: at most 50 characters a word, no two equal
// without case, organisation words counted when a word is added.

export const MAX_WORD_LENGTH = 50;
export const SEARCH_FROM_WORDS = 5;

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export const holds = (words: readonly string[], word: string): boolean => words.some((held) => same(held, word));

export type Change = { kind: "none" } | { kind: "duplicate" } | { kind: "changed"; words: string[]; word?: string };

// A word typed or picked: appended unless either list already holds it.
export function addWord(own: readonly string[], org: readonly string[], typed: string): Change {
  const word = typed.trim();
  if (word === "") return { kind: "none" };
  if (holds(own, word) || holds(org, word)) return { kind: "duplicate" };
  return { kind: "changed", words: [...own, word], word };
}

// An inline edit committed: blank removes the word, unchanged does
// nothing, another own word's text is refused, else the word is replaced
// in place (organisation words are not compared).
export function editWord(own: readonly string[], index: number, typed: string): Change {
  const word = typed.trim();
  const current = own[index];
  if (current === undefined) return { kind: "none" };
  if (word === "") return { kind: "changed", words: own.filter((_, at) => at !== index) };
  if (word === current) return { kind: "none" };
  if (own.some((held, at) => at !== index && same(held, word))) return { kind: "duplicate" };
  return { kind: "changed", words: own.map((held, at) => (at === index ? word : held)), word };
}

export const removeWord = (own: readonly string[], index: number): string[] => own.filter((_, at) => at !== index);

// The words of a list that contain the query, without case.
export function matching(words: readonly string[], query: string): string[] {
  const wanted = query.toLowerCase();
  return words.filter((word) => word.toLowerCase().includes(wanted));
}
