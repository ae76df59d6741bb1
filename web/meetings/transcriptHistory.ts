// The transcript's undo history of one meeting: the texts saved one after
// another and the one shown. It keeps 15 texts; a save drops the second
// oldest (the text loaded at opening stays), a rename the oldest.

export const HISTORY_LIMIT = 15;

export interface TranscriptHistory {
  meetingId: string | null;
  texts: readonly string[];
  index: number;
}

export const emptyHistory = (meetingId: string | null = null): TranscriptHistory => ({ meetingId, texts: [], index: -1 });

export const startHistory = (meetingId: string, text: string): TranscriptHistory => ({ meetingId, texts: [text], index: 0 });

export const currentText = (history: TranscriptHistory): string | undefined => history.texts[history.index];

function appended(history: TranscriptHistory, text: string): string[] | null {
  if (currentText(history) === text) return null;
  return [...history.texts.slice(0, history.index + 1), text];
}

// After a save.
export function pushText(history: TranscriptHistory, text: string): TranscriptHistory {
  const texts = appended(history, text);
  if (!texts) return history;
  while (texts.length > HISTORY_LIMIT) texts.splice(1, 1);
  return { ...history, texts, index: texts.length - 1 };
}

// After a rename: the oldest text goes.
export function pushRename(history: TranscriptHistory, text: string): TranscriptHistory {
  const texts = appended(history, text);
  if (!texts) return history;
  while (texts.length > HISTORY_LIMIT) texts.shift();
  return { ...history, texts, index: texts.length - 1 };
}

export const canUndo = (history: TranscriptHistory): boolean => history.index > 0;
export const canRedo = (history: TranscriptHistory): boolean => history.index >= 0 && history.index < history.texts.length - 1;

export function step(history: TranscriptHistory, by: -1 | 1): TranscriptHistory | null {
  const index = history.index + by;
  if (index < 0 || index >= history.texts.length) return null;
  return { ...history, index };
}
