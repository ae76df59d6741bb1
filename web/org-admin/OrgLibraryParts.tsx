// What the folders, templates and dictionary pages show in place of an
// empty list: a title, a sentence, and maybe the action that fills it.

import type { ReactNode } from "react";

export function LibraryEmpty({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div className="org-library-empty">
      <h2>{title}</h2>
      <p>{text}</p>
      {children}
    </div>
  );
}
