// A set with one key flipped: taken out when it was in, put in otherwise.
export function toggled<Key>(set: ReadonlySet<Key>, key: Key): Set<Key> {
  const next = new Set(set);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}
