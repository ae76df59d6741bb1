// The one comparison of titles between recordings, pending recordings and
// meetings: trimmed, lower-case, a run of underscores, dashes (em, en,
// hyphen) or colons read as one space, and runs of white space as one.

export function normalizeTitle(title: string): string {
  return title
    .trim()
    .toLowerCase()
    .replace(/[_\u2014\u2013\-:]+/g, " ")
    .replace(/\s+/g, " ");
}
