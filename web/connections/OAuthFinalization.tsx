// The page-wide end of a connection: once an authorisation page was opened
// in the browser, the provider watches for a pending connection and shows
// its choice over whatever page is open, then the confirmation. The
// connections page suppresses the watch while it is shown: it watches by
// itself.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";

import type { PendingConnection } from "../data";
import { ConnectionConfirmation } from "./ConnectionConfirmation";
import { oauthPollingSuppressed, onOAuthSuppressionChange } from "./oauthSuppression";
import { PendingConnectionDialog } from "./PendingConnectionDialog";
import { usePendingConnection, type LatestPending } from "./pendingConnection";

export type ResolvedCallback = (appId: string) => void;

export interface OAuthFinalization {
  notifyOAuthStarted: () => void;
  notifyOAuthSuccess: (appId: string) => void;
  onResolved: ResolvedCallback | null;
  setOnResolved: (callback: ResolvedCallback | null) => void;
}

const NOTHING: OAuthFinalization = {
  notifyOAuthStarted: () => undefined,
  notifyOAuthSuccess: () => undefined,
  onResolved: null,
  setOnResolved: () => undefined,
};

const FinalisationContext = createContext<OAuthFinalization | null>(null);

// The mounted provider, for code outside the component tree.
let mounted: OAuthFinalization | null = null;

export const notifyOAuthStartedFromService = (): void => mounted?.notifyOAuthStarted();
export const notifyOAuthSuccessFromService = (appId: string): void => mounted?.notifyOAuthSuccess(appId);

export function useOAuthFinalization(): OAuthFinalization {
  return useContext(FinalisationContext) ?? NOTHING;
}

export function OAuthFinalizationProvider({ clientId, children, latest }: { clientId: string | number | null; children: ReactNode; latest?: LatestPending }) {
  const client = clientId === null || clientId === "" ? null : String(clientId);
  const [started, setStarted] = useState(false);
  // Each start is a new watch of 60 polls, also after a watch that ended.
  const [round, setRound] = useState(0);
  const [shown, setShown] = useState<PendingConnection | null>(null);
  const [confirmed, setConfirmed] = useState<string | null>(null);
  const [onResolved, setOnResolvedState] = useState<ResolvedCallback | null>(null);
  const suppressed = useSyncExternalStore(onOAuthSuppressionChange, oauthPollingSuppressed);
  const found = usePendingConnection(client, started && shown === null && !suppressed, latest, round);

  // A pending connection found is shown, and the watch stops.
  if (found !== null && shown === null && started) {
    setShown(found);
    setStarted(false);
  }

  const value = useMemo<OAuthFinalization>(
    () => ({
      notifyOAuthStarted: () => {
        setStarted(true);
        setRound((was) => was + 1);
      },
      notifyOAuthSuccess: (appId) => setConfirmed(appId),
      onResolved,
      setOnResolved: (callback) => setOnResolvedState(() => callback),
    }),
    [onResolved],
  );

  useEffect(() => {
    mounted = value;
    return () => {
      if (mounted === value) mounted = null;
    };
  }, [value]);

  const resolved = useCallback(
    (appId: string) => {
      setShown(null);
      setStarted(false);
      setConfirmed(appId);
      onResolved?.(appId);
    },
    [onResolved],
  );

  const confirmationDone = useCallback(() => setConfirmed(null), []);

  return (
    <FinalisationContext.Provider value={value}>
      {children}
      {shown && client ? (
        <PendingConnectionDialog
          pending={shown}
          clientId={client}
          onResolved={resolved}
          onCancelled={() => {
            setShown(null);
            setStarted(false);
          }}
        />
      ) : null}
      {confirmed ? <ConnectionConfirmation appId={confirmed} onDone={confirmationDone} /> : null}
    </FinalisationContext.Provider>
  );
}
