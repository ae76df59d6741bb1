// An account's name in a back-office list: a link to the account's page
// when the row knows the account, its text otherwise.

import type { ReactNode } from "react";

export interface UserLinkProps {
  userId: string | number | null | undefined;
  onOpen: (userId: string | number) => void;
  children: ReactNode;
  // What stands without an account; the name itself by default.
  fallback?: ReactNode;
}

export function UserLink({ userId, onOpen, children, fallback = children }: UserLinkProps) {
  if (userId === null || userId === undefined) return <>{fallback}</>;
  return (
    <button type="button" className="admin-link-button" onClick={() => onOpen(userId)}>
      {children}
    </button>
  );
}
