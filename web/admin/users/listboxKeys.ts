// Where a key moves the active row of a list of `count` rows, from the row
// `from` (-1: none yet), `page` rows at a time for Page Up/Down; null for a
// key that does not move it.
export function nextActiveIndex(key: string, from: number, count: number, page: number): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  const clamp = (index: number) => Math.min(last, Math.max(0, index));
  switch (key) {
    case "ArrowDown":
      return from < 0 ? 0 : clamp(from + 1);
    case "ArrowUp":
      return from < 0 ? 0 : clamp(from - 1);
    case "PageDown":
      return clamp(Math.max(from, 0) + page);
    case "PageUp":
      return clamp(from - page);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}
