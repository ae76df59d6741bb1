// What went wrong, on its own line in the error look and announced at once;
// nothing when nothing did.

import type { ReactNode } from "react";

export function AlertLine({ text }: { text: ReactNode }) {
  if (text === null || text === undefined || text === false || text === "") return null;
  return (
    <p className="admin-error" role="alert">
      {text}
    </p>
  );
}
