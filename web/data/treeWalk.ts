// Walks up a tree held as a list of nodes with parent links. The backend's
// data may hold a cycle (A's parent is B, B's parent is A): every walk keeps
// the nodes it met, and a node met twice ends the walk, so no page loops.

// The ancestors of `id`, root first (the node itself left out), following
// `parentOf` through `byId`; the walk stops at a parent that is missing
// from `byId` and at a node met before.
export function ancestorsOf<T>(id: string, byId: ReadonlyMap<string, T>, parentOf: (node: T) => string | null | undefined): T[] {
  const chain: T[] = [];
  const seen = new Set<string>([id]);
  let current = byId.get(id);
  while (current !== undefined) {
    const parent = parentOf(current);
    if (parent === null || parent === undefined || parent === "" || seen.has(parent)) break;
    const node = byId.get(parent);
    if (node === undefined) break;
    seen.add(parent);
    chain.push(node);
    current = node;
  }
  return chain.reverse();
}

// Whether `id` starts a tree of its own: it has no parent, its parent is
// missing from `byId`, or it lies on a cycle (walking up leads back to it).
// A node below a cycle stays inside its parent.
export function isTreeTop<T>(id: string, byId: ReadonlyMap<string, T>, parentOf: (node: T) => string | null | undefined): boolean {
  const node = byId.get(id);
  if (node === undefined) return true;
  const parent = parentOf(node);
  if (parent === null || parent === undefined || parent === "" || !byId.has(parent)) return true;
  const seen = new Set<string>();
  let current: string | null | undefined = parent;
  while (current !== null && current !== undefined && current !== "" && !seen.has(current)) {
    if (current === id) return true;
    seen.add(current);
    const above = byId.get(current);
    if (above === undefined) return false;
    current = parentOf(above);
  }
  return false;
}
