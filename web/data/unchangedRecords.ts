// A list read again from the backend, laid over the list already held:
// every record that reads the same as the held record of its id is that
// held object, and a list that reads the same throughout is the held list.
// The components memoised on a record, the lists memoised on the store's
// list and the stored record's per-record text then see nothing new.

// Whether two JSON-like values read the same. A member left undefined
// reads as a missing one, as in the stored text.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let index = 0; index < a.length; index += 1) if (!sameJson(a[index], b[index])) return false;
    return true;
  }
  // Walked without making key lists: a whole list of records is compared
  // at every read.
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  for (const key in left) if (Object.hasOwn(left, key) && !sameJson(left[key], right[key])) return false;
  for (const key in right) if (Object.hasOwn(right, key) && right[key] !== undefined && !Object.hasOwn(left, key)) return false;
  return true;
}

export function keepUnchanged<T extends { id: string }>(fetched: readonly T[], held: readonly T[]): T[] {
  const byId = new Map<string, T>();
  for (const record of held) if (!byId.has(record.id)) byId.set(record.id, record);
  let same = fetched.length === held.length;
  const list = fetched.map((record, index) => {
    const before = byId.get(record.id);
    const kept = before !== undefined && sameJson(record, before) ? before : record;
    if (kept !== held[index]) same = false;
    return kept;
  });
  return same ? (held as T[]) : list;
}
