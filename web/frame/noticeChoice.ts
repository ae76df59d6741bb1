// Which banners of the stack above the page show: the ones that draw
// something, the most urgent first, two at most unless the user asked for
// all of them.

// Each slot's rank in the stack; the lowest comes first.
export const NOTICE_PRIORITY = {
  recording: 0,
  offline: 5,
  "disk-health": 8,
  "mic-error": 10,
  update: 20,
} as const;

export type NoticeSlotId = keyof typeof NOTICE_PRIORITY;

export const MAX_VISIBLE_NOTICES = 2;

export interface MeasuredNotice {
  id: string;
  priority: number;
  // The banner's drawn height in pixels; 0 when it draws nothing.
  height: number;
}

export interface NoticeChoice {
  // The drawn banners shown, in the stack's order.
  visible: string[];
  // How many drawn banners are left out of a collapsed stack.
  hidden: number;
}

export function chooseNotices(notices: readonly MeasuredNotice[], expanded = false): NoticeChoice {
  const drawn = notices
    .filter((notice) => notice.height > 0)
    .map((notice, order) => ({ notice, order }))
    .sort((a, b) => a.notice.priority - b.notice.priority || a.order - b.order)
    .map(({ notice }) => notice.id);
  const hidden = Math.max(0, drawn.length - MAX_VISIBLE_NOTICES);
  return { visible: expanded ? drawn : drawn.slice(0, MAX_VISIBLE_NOTICES), hidden };
}
