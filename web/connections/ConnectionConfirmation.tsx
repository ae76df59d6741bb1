// The short confirmation that an outside application is connected: over
// the page for 3 s, taking no clicks.

import { useEffect, useRef } from "react";

import { connectionsTexts as texts } from "./texts";

export const CONFIRMATION_MS = 3_000;

const DISPLAY_NAMES: Record<string, string> = {
  googlecal: "Google Calendar",
  googledocs: "Google Docs",
  outlookcal: "Outlook Calendar",
  notion: "Notion",
};

export const connectionDisplayName = (appId: string): string => DISPLAY_NAMES[appId] ?? appId;

export function ConnectionConfirmation({ appId, name, onDone }: { appId: string; name?: string; onDone: () => void }) {
  // The 3 s run from the success, whatever the frame re-renders meanwhile.
  const done = useRef(onDone);
  useEffect(() => {
    done.current = onDone;
  }, [onDone]);
  useEffect(() => {
    const timer = setTimeout(() => done.current(), CONFIRMATION_MS);
    return () => clearTimeout(timer);
  }, [appId]);
  return (
    <div className="confirm-layer" role="status">
      <div className="connection-confirmation__card">
        <span className="connection-confirmation__ring" aria-hidden="true">
          <svg viewBox="0 0 24 24" width="32" height="32" focusable="false">
            <path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        </span>
        <strong>{`${name ?? connectionDisplayName(appId)}${texts.connectedSuffix}`}</strong>
        <span>{texts.readyText}</span>
      </div>
    </div>
  );
}
