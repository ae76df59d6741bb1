// A back-office row's small button; a danger one (a removal) in red.

import type { ReactNode } from "react";

export interface SmallButtonProps {
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
  children: ReactNode;
}

export function SmallButton({ onClick, danger = false, disabled = false, children }: SmallButtonProps) {
  return (
    <button type="button" className={danger ? "admin-button admin-button--small admin-button--danger" : "admin-button admin-button--small"} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
