// The page's pop-ups: success, error, warning and information toasts at the
// top centre.

import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";

import { currentToasts, dismissToast, showToast, subscribeToasts } from "./toasts";
import { texts } from "./texts";

interface Notifications {
  showSuccessPopup(title: string, description?: string): void;
  showErrorPopup(title: string, description?: string): void;
  showWarningPopup(title: string, description?: string): void;
  showInfoPopup(title: string, description?: string): void;
}

const NotificationContext = createContext<Notifications | null>(null);

export function useNotification(): Notifications {
  const context = useContext(NotificationContext);
  if (!context) throw new Error("useNotification must be used within a NotificationProvider");
  return context;
}

export function NotificationProvider({ children }: { children: ReactNode }) {
  const toasts = useSyncExternalStore(subscribeToasts, currentToasts);
  const value = useMemo<Notifications>(
    () => ({
      showSuccessPopup: (title, description) => showToast("success", title, description),
      showErrorPopup: (title, description) => showToast("error", title, description),
      showWarningPopup: (title, description) => showToast("warning", title, description),
      showInfoPopup: (title, description) => showToast("info", title, description),
    }),
    [],
  );
  return (
    <NotificationContext.Provider value={value}>
      {children}
      <div className="toasts" role="region" aria-live="polite">
        {toasts.map((toast) => (
          <div key={toast.id} className={`toast toast-${toast.kind}`} role="status">
            <strong>{toast.title}</strong>
            {toast.description ? <p>{toast.description}</p> : null}
            <button type="button" aria-label={texts.closeToast} onClick={() => dismissToast(toast.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
    </NotificationContext.Provider>
  );
}
