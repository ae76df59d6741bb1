// A box that scrolls vertically with a slim scroll bar; reachable by the
// keyboard so that its content can be scrolled without a pointer.

import type { ReactNode } from "react";

import "./pageElements.css";

export function ScrollArea({ children, maxHeight, className, label }: { children: ReactNode; maxHeight?: number | string; className?: string; label?: string }) {
  return (
    <div className={["scroll-area", className].filter(Boolean).join(" ")} style={{ maxHeight }} tabIndex={0} role="region" aria-label={label}>
      {children}
    </div>
  );
}
