// A meeting shared in a conversation: a card that opens it on a click or
// with Enter, its title first and the lines below it under that.

import type { ReactNode } from "react";

export function SharedMeetingCard({ title, onOpen, children }: { title: string; onOpen: () => void; children: ReactNode }) {
  return (
    <div
      className="shares-meeting-card"
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          onOpen();
        }
      }}
    >
      <p className="shares-meeting-title">{title}</p>
      {children}
    </div>
  );
}
