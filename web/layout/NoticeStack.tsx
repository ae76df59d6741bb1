// The banners above the page, the most urgent first.
import type { ReactNode } from "react";

export interface NoticeSlot {
  id: string;
  priority: number;
  element: ReactNode;
}

export default function NoticeStack({ slots }: { slots: NoticeSlot[] }) {
  return (
    <div>
      {slots.map((slot) => (
        <div key={slot.id}>{slot.element}</div>
      ))}
    </div>
  );
}
