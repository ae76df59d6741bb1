// The connections page: the outside applications the user connects so that
// the actions proposed after a meeting can be carried out in them. The
// connections live in the connection service; the page opens its connect
// page in the system browser and watches the result, disconnects, and
// collects the Odoo instance form and the WhatsApp QR code itself. It also
// holds the suggestion settings.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { connectedAppsService, profileService, suggestionsService, type PendingConnection, type SupportedApp } from "../data";
import { invoke } from "../platform/bridge";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { ReadFailed } from "../ui/ReadFailed";
import { Skeleton } from "../ui/Skeleton";
import { AppDetailsDialog, AppLogo, OdooDialog, SuggestionSettingsDialog, WhatsAppDialog, type DialogPopups } from "./connectionDialogs";
import { ConnectionConfirmation } from "./ConnectionConfirmation";
import {
  cardState,
  catalogueEntry,
  CONNECTION_POLL_MS,
  CONNECTION_POLL_READS,
  connectionMaps,
  FINALISATION_WAIT_MS,
  FINALISED_APPS,
  listedApps,
  offeredApps,
  PER_APP_DEFAULT,
  PREVIEW_MS,
  readSuggestionPreferences,
  statusText,
  type CardState,
  type ConnectionMaps,
  type SuggestionPreferences,
} from "./connectionRules";
import "./connections.css";
import { suppressGlobalOAuthPolling } from "./oauthSuppression";
import { PendingConnectionDialog } from "./PendingConnectionDialog";
import { SuggestionHistoryDialog } from "./SuggestionHistoryDialog";
import { usePendingConnection } from "./pendingConnection";
import { connectionCategories, connectionsTexts as texts } from "./texts";

const SKELETON_CARDS = 6;

type Dialog = { kind: "details"; app: SupportedApp } | { kind: "odoo" } | { kind: "whatsapp" } | { kind: "prefs" } | { kind: "history" } | null;

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export default function ConnectionsPage() {
  const notifications = useNotification();
  const popups: DialogPopups = useMemo(
    () => ({ success: (title, text) => notifications.showSuccessPopup(title, text), error: (title, text) => notifications.showErrorPopup(title, text) }),
    [notifications],
  );
  const [apps, setApps] = useState<SupportedApp[]>([]);
  const [appsFailed, setAppsFailed] = useState(false);
  const [loading, setLoading] = useState(true);
  const [clientId, setClientId] = useState<string | null>(null);
  const [maps, setMaps] = useState<ConnectionMaps>({ connected: {}, expired: {} });
  const [search, setSearch] = useState("");
  const [pendingApp, setPendingAppState] = useState<string | null>(null);
  const pendingRef = useRef<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [pendingShown, setPendingShown] = useState<PendingConnection | null>(null);
  const [confirmed, setConfirmed] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [preferences, setPreferences] = useState<SuggestionPreferences>({ maxPerApp: PER_APP_DEFAULT, maxApps: null });
  const [preview, setPreview] = useState(0);
  const cancels = useRef(new Map<string, () => void>());
  const live = useRef(true);

  const setPendingApp = useCallback((id: string | null) => {
    pendingRef.current = id;
    setPendingAppState(id);
  }, []);

  const nameOf = useCallback((id: string) => apps.find((app) => app.id === id)?.name ?? id, [apps]);

  const refreshConnections = useCallback(async (id: string) => {
    try {
      const connections = await connectedAppsService.getConnections(id);
      if (live.current) setMaps(connectionMaps(connections));
    } catch (error) {
      pageLogger.error(texts.log.connections, error);
    }
  }, []);

  // The applications offered; a failed read is kept, so that it does not
  // read as no application at all.
  const readApps = useCallback(
    () =>
      connectedAppsService.getSupportedApps().then(
        (list) => {
          if (!live.current) return;
          setApps(offeredApps(list));
          setAppsFailed(false);
        },
        (error: unknown) => {
          pageLogger.error(texts.log.apps, error);
          if (live.current) setAppsFailed(true);
        },
      ),
    [],
  );

  const retryApps = useCallback(() => {
    setLoading(true);
    void readApps().then(() => live.current && setLoading(false));
  }, [readApps]);

  useEffect(() => {
    live.current = true;
    suppressGlobalOAuthPolling(true);
    const handlers = cancels.current;
    const supported = readApps();
    const profile = profileService.getUserProfile().then(
      async (user) => {
        const id = user.id === undefined || user.id === null ? "" : String(user.id);
        if (!live.current || id === "") return;
        setClientId(id);
        await refreshConnections(id);
      },
      (error: unknown) => pageLogger.error(texts.log.profile, error),
    );
    void Promise.all([supported, profile]).then(() => live.current && setLoading(false));
    suggestionsService.readSuggestionPreferences().then(
      (reply) => live.current && setPreferences(readSuggestionPreferences(reply)),
      (error: unknown) => pageLogger.warn(texts.log.prefsRead, error),
    );
    const rotation = setInterval(() => setPreview((n) => (n + 1) % texts.previews.length), PREVIEW_MS);
    return () => {
      live.current = false;
      suppressGlobalOAuthPolling(false);
      clearInterval(rotation);
      for (const cancel of [...handlers.values()]) cancel();
      handlers.clear();
    };
  }, [readApps, refreshConnections]);

  const endPending = useCallback(
    (id: string) => {
      cancels.current.delete(id);
      if (pendingRef.current === id) setPendingApp(null);
      setWaiting(false);
    },
    [setPendingApp],
  );

  const cancelPending = useCallback(
    (id: string) => {
      const cancel = cancels.current.get(id);
      if (cancel) cancel();
      else endPending(id);
    },
    [endPending],
  );

  const confirm = useCallback(
    (id: string) => {
      setConfirmed(id);
      if (clientId) void refreshConnections(clientId);
    },
    [clientId, refreshConnections],
  );

  // The waiting of an application whose connection ends with a choice: 90 s.
  const waitForFinalisation = useCallback(
    (id: string) => {
      setWaiting(true);
      const timer = setTimeout(() => {
        if (pendingRef.current === id) notifications.showErrorPopup(texts.expired, texts.expiredText(nameOf(id)));
        endPending(id);
      }, FINALISATION_WAIT_MS);
      cancels.current.set(id, () => {
        clearTimeout(timer);
        endPending(id);
      });
    },
    [endPending, nameOf, notifications],
  );

  // The connections read every 2 s, 30 times, until the application shows connected.
  const pollConnection = useCallback(
    (id: string, client: string) => {
      let reads = 0;
      let stopped = false;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const stop = () => {
        stopped = true;
        clearTimeout(timer);
      };
      const read = async () => {
        reads += 1;
        try {
          const connections = await connectedAppsService.getConnections(client);
          if (stopped) return;
          const found = connectionMaps(connections);
          if (found.connected[id]) {
            stop();
            endPending(id);
            setMaps(found);
            confirm(id);
            return;
          }
        } catch {
          // a failed read counts and the polling goes on
        }
        if (stopped) return;
        if (reads >= CONNECTION_POLL_READS) {
          stop();
          notifications.showErrorPopup(texts.expired, texts.expiredText(nameOf(id)));
          endPending(id);
          return;
        }
        timer = setTimeout(() => void read(), CONNECTION_POLL_MS);
      };
      timer = setTimeout(() => void read(), CONNECTION_POLL_MS);
      cancels.current.set(id, () => {
        stop();
        endPending(id);
      });
    },
    [confirm, endPending, nameOf, notifications],
  );

  const act = useCallback(
    async (app: SupportedApp, action: "connect" | "disconnect") => {
      if (!clientId) {
        notifications.showErrorPopup(texts.error, texts.noProfile);
        return;
      }
      // One application at a time: a new action replaces the pending one.
      if (pendingRef.current) cancelPending(pendingRef.current);
      setPendingApp(app.id);
      if (action === "connect" && (app.id === "odoo" || app.id === "whatsapp")) {
        setDialog({ kind: app.id });
        return;
      }
      if (action === "disconnect") {
        try {
          await connectedAppsService.disconnect(app.id, clientId);
          endPending(app.id);
          await refreshConnections(clientId);
          notifications.showSuccessPopup(texts.disconnected, texts.disconnectedText(app.name || app.id));
        } catch (error) {
          pageLogger.error(texts.log.disconnect, error);
          endPending(app.id);
          notifications.showErrorPopup(texts.error, texts.disconnectFailed(messageOf(error)));
        }
        return;
      }
      try {
        await invoke("plugin:shell|open", { path: connectedAppsService.buildConnectUrl(app.id, clientId) });
      } catch (error) {
        pageLogger.error(texts.log.browser, error);
        endPending(app.id);
        notifications.showErrorPopup(texts.error, texts.openFailed(messageOf(error)));
        return;
      }
      if (FINALISED_APPS.has(app.id)) waitForFinalisation(app.id);
      else pollConnection(app.id, clientId);
    },
    [cancelPending, clientId, endPending, notifications, pollConnection, refreshConnections, setPendingApp, waitForFinalisation],
  );

  // While a finalised application waits, the page watches for its pending connection.
  const found = usePendingConnection(clientId, waiting && pendingShown === null);
  if (found !== null && pendingShown === null && waiting) {
    setPendingShown(found);
    setWaiting(false);
  }

  const listed = useMemo(() => listedApps(apps, search, maps.connected), [apps, search, maps.connected]);
  const connectedCount = apps.filter((app) => maps.connected[app.id]).length;
  const availableCount = apps.filter((app) => app.enabled).length;
  const stateOf = (app: SupportedApp): CardState => cardState(app, maps, pendingApp);
  // An application's card, in the list of those to connect or (its buttons
  // doing nothing) of those to come.
  const card = (app: SupportedApp, available: boolean) => (
    <AppCard
      key={app.id}
      app={app}
      state={stateOf(app)}
      shownState={cardState(app, maps, null)}
      ready={clientId !== null}
      onDetails={() => setDialog({ kind: "details", app })}
      onAction={available ? (action) => void act(app, action) : () => undefined}
      onCancel={() => cancelPending(app.id)}
    />
  );

  const savePreferences = (next: SuggestionPreferences) => {
    setPreferences(next);
    setDialog(null);
    suggestionsService.saveSuggestionPreferences(next.maxPerApp, next.maxApps).then(
      () => notifications.showSuccessPopup(texts.prefs.saved, texts.prefs.savedText),
      (error: unknown) => {
        pageLogger.warn(texts.log.prefsSave, error);
        notifications.showErrorPopup(texts.error, texts.prefs.saveFailed);
      },
    );
  };

  const dialogDone = (id: string) => () => {
    setDialog(null);
    endPending(id);
    confirm(id);
  };
  const dialogCancelled = (id: string) => () => {
    setDialog(null);
    endPending(id);
  };

  const [previewApp, previewText] = texts.previews[preview] ?? texts.previews[0];

  return (
    <div className="connections-page">
      <header className="connections-header">
        <span className="connections-badge">{texts.badge}</span>
        <h1>
          {texts.heading}
          <br />
          {texts.headingSecond}
        </h1>
        <p>{texts.intro}</p>
        <p className="connections-counts">
          <span>{texts.connectedCount(connectedCount)}</span>
          <span>{texts.availableCount(availableCount)}</span>
        </p>
        <div className="connections-header__buttons">
          <button type="button" className="connections-button" onClick={() => setDialog({ kind: "history" })}>
            {texts.history}
          </button>
          <button type="button" className="connections-button" onClick={() => setDialog({ kind: "prefs" })}>
            {texts.settings}
          </button>
        </div>
      </header>

      <section className="connections-preview" aria-label={texts.preview}>
        <span className="connections-preview__tag">{texts.preview}</span>
        <div className="connections-preview__card" aria-live="off">
          <span className="connections-logo connections-logo--letters" aria-hidden="true">
            {previewApp.slice(0, 2).toUpperCase()}
          </span>
          <div>
            <strong>{texts.previewFrom(previewApp)}</strong>
            <p>{previewText}</p>
          </div>
          <span className="connections-preview__buttons" aria-hidden="true">
            <span>{texts.no}</span>
            <span>{texts.yes}</span>
          </span>
        </div>
        <div className="connections-preview__dots" aria-hidden="true">
          {texts.previews.map(([app], index) => (
            <span key={app} className={index === preview ? "is-current" : undefined} />
          ))}
        </div>
      </section>

      <input className="connections-search" type="search" aria-label={texts.search} placeholder={texts.search} value={search} onChange={(event) => setSearch(event.target.value)} />

      {loading ? (
        <div className="connections-grid" aria-busy="true">
          {Array.from({ length: SKELETON_CARDS }, (_, index) => (
            <div key={index} className="connections-card connections-card--skeleton">
              <Skeleton shape="rounded" width={40} height={40} />
              <Skeleton width="60%" />
              <Skeleton width="90%" />
            </div>
          ))}
        </div>
      ) : appsFailed && apps.length === 0 ? (
        <ReadFailed text={texts.appsFailed} onRetry={retryApps} className="connections-empty" buttonClassName="connections-button" />
      ) : listed.enabled.length === 0 && listed.soon.length === 0 ? (
        <p className="connections-empty">{search.trim() ? texts.noMatch(search.trim()) : texts.noApps}</p>
      ) : (
        <>
          <ul className="connections-grid" aria-label="Applications">
            {listed.enabled.map((app) => card(app, true))}
          </ul>
          {listed.soon.length > 0 ? (
            <section className="connections-soon">
              <h2>
                {texts.soon} <span>({listed.soon.length})</span>
              </h2>
              <ul className="connections-grid" aria-label={texts.soon}>
                {listed.soon.map((app) => card(app, false))}
              </ul>
            </section>
          ) : null}
        </>
      )}

      {dialog?.kind === "details" ? (
        <AppDetailsDialog
          app={dialog.app}
          state={stateOf(dialog.app)}
          onClose={() => setDialog(null)}
          onAction={() => {
            const state = stateOf(dialog.app);
            setDialog(null);
            if (state !== "soon") void act(dialog.app, state === "connected" ? "disconnect" : "connect");
          }}
        />
      ) : null}
      {dialog?.kind === "odoo" && clientId ? <OdooDialog clientId={clientId} popups={popups} onConnected={dialogDone("odoo")} onCancel={dialogCancelled("odoo")} /> : null}
      {dialog?.kind === "whatsapp" && clientId ? <WhatsAppDialog clientId={clientId} popups={popups} onConnected={dialogDone("whatsapp")} onCancel={dialogCancelled("whatsapp")} /> : null}
      {dialog?.kind === "prefs" ? <SuggestionSettingsDialog saved={preferences} connectedCount={connectedCount} onClose={() => setDialog(null)} onSave={savePreferences} /> : null}
      {dialog?.kind === "history" ? <SuggestionHistoryDialog appName={nameOf} onClose={() => setDialog(null)} /> : null}
      {pendingShown && clientId ? (
        <PendingConnectionDialog
          pending={pendingShown}
          clientId={clientId}
          onResolved={(appId) => {
            setPendingShown(null);
            if (pendingRef.current) cancelPending(pendingRef.current);
            confirm(appId);
          }}
          onCancelled={() => {
            setPendingShown(null);
            if (pendingRef.current) cancelPending(pendingRef.current);
          }}
        />
      ) : null}
      {confirmed ? <ConnectionConfirmation appId={confirmed} name={nameOf(confirmed)} onDone={() => setConfirmed(null)} /> : null}
    </div>
  );
}

function AppCard({
  app,
  state,
  shownState,
  ready,
  onDetails,
  onAction,
  onCancel,
}: {
  app: SupportedApp;
  state: CardState;
  // The status line's state: a pending card shows what it would show otherwise.
  shownState: CardState;
  ready: boolean;
  onDetails: () => void;
  onAction: (action: "connect" | "disconnect") => void;
  onCancel: () => void;
}) {
  const entry = catalogueEntry(app.id);
  return (
    <li className={`connections-card connections-card--${state}`} data-app={app.id}>
      <div className="connections-card__top">
        <span className="connections-category">{connectionCategories[entry.category]}</span>
        <button type="button" className="connections-card__details" aria-label={texts.details(app.name)} title={texts.detailsTitle} onClick={onDetails}>
          <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
            <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeWidth="2" />
            <path d="M12 11v5M12 8v.5" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
        </button>
      </div>
      <AppLogo app={app} />
      <h3>{app.name}</h3>
      <span className={`connections-status connections-status--${shownState}`}>{statusText(shownState)}</span>
      <p className="connections-card__short">{entry.short}</p>
      <div className="connections-card__action">
        {state === "pending" ? (
          <>
            <button type="button" className="connections-button" disabled>
              {texts.action.waiting}
            </button>
            <button type="button" className="connections-button" onClick={onCancel}>
              {texts.action.cancel}
            </button>
          </>
        ) : state === "expired" ? (
          <button type="button" className="connections-button connections-button--main" disabled={!ready} onClick={() => onAction("connect")}>
            {texts.action.reconnectExpired}
          </button>
        ) : state === "connected" ? (
          <button type="button" className="connections-button" disabled={!ready} onClick={() => onAction("disconnect")}>
            {texts.action.disconnect}
          </button>
        ) : state === "soon" ? (
          <button type="button" className="connections-button" disabled>
            {texts.action.unavailable}
          </button>
        ) : (
          <button type="button" className="connections-button connections-button--main" disabled={!ready} onClick={() => onAction("connect")}>
            {texts.action.connect}
          </button>
        )}
      </div>
    </li>
  );
}
