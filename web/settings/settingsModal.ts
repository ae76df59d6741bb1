// The settings overlay's open state, shared by the whole signed-in page.

import { createContext, useContext } from "react";

import { settingsOverlayTexts } from "./texts";

export interface SettingsModal {
  isOpen: boolean;
  open: () => void;
  close: () => void;
}

export const SettingsModalContext = createContext<SettingsModal | null>(null);

export function useSettingsModal(): SettingsModal {
  const modal = useContext(SettingsModalContext);
  if (!modal) throw new Error(settingsOverlayTexts.outsideProvider);
  return modal;
}
