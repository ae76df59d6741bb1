import { useCallback, useMemo, useState, type ReactNode } from "react";

import { SettingsModalContext, type SettingsModal } from "./settingsModal";

export function SettingsModalProvider({ children }: { children: ReactNode }) {
  const [isOpen, setOpen] = useState(false);
  const open = useCallback(() => setOpen(true), []);
  const close = useCallback(() => setOpen(false), []);
  const modal = useMemo<SettingsModal>(() => ({ isOpen, open, close }), [isOpen, open, close]);
  return <SettingsModalContext.Provider value={modal}>{children}</SettingsModalContext.Provider>;
}
