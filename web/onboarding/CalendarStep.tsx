// The questionnaire's calendar page: Google Calendar and Outlook Calendar,
// connected through the connection service's page in the system browser,
// as the connections page does. The connected ones are read at mount, at
// each focus and each time the page shows again, and as soon as the
// connection's finalisation reports one.

import { useCallback, useEffect, useState } from "react";

import { connectedAppsService, getCachedUserProfile } from "../data";
import { invoke } from "../platform/bridge";
import { isDesktopShell } from "../recording";
import { pageLogger } from "../shell/pageLogger";
import { notifyOAuthStartedFromService, useOAuthFinalization } from "../connections";
import { onboardingTexts } from "./texts";

const texts = onboardingTexts.calendar;

const clientIdOf = (): string | null => {
  const id = getCachedUserProfile()?.id;
  return id === undefined || id === null || id === "" ? null : String(id);
};

export function CalendarStep() {
  const finalisation = useOAuthFinalization();
  const [connected, setConnected] = useState<ReadonlySet<string>>(new Set());
  const [waiting, setWaiting] = useState<ReadonlySet<string>>(new Set());
  const [opening, setOpening] = useState<string | null>(null);

  const refresh = useCallback(() => {
    const clientId = clientIdOf();
    if (clientId === null) return;
    connectedAppsService.getConnections(clientId).then(
      (list) => setConnected(new Set(list.filter((entry) => entry.is_active !== false).map((entry) => entry.app_id))),
      (error: unknown) => pageLogger.warn(onboardingTexts.log.connections, error),
    );
  }, []);

  useEffect(() => {
    refresh();
    const onVisible = () => {
      if (document.visibilityState === "visible") refresh();
    };
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [refresh]);

  const { setOnResolved } = finalisation;
  useEffect(() => {
    setOnResolved((appId) => {
      setConnected((held) => new Set([...held, appId]));
      refresh();
    });
    return () => setOnResolved(null);
  }, [setOnResolved, refresh]);

  const connect = async (appId: string) => {
    const clientId = clientIdOf();
    if (clientId === null) {
      pageLogger.error(onboardingTexts.log.noClient);
      return;
    }
    setOpening(appId);
    try {
      const url = connectedAppsService.buildConnectUrl(appId, clientId);
      notifyOAuthStartedFromService();
      if (isDesktopShell()) await invoke("plugin:shell|open", { path: url });
      else window.open(url, "_blank", "noopener");
      setWaiting((held) => new Set([...held, appId]));
    } catch (error) {
      pageLogger.error(onboardingTexts.log.connectError, error);
    } finally {
      setOpening(null);
    }
  };

  return (
    <div className="onboarding-calendar">
      <ul>
        {texts.cards.map(([id, name, text]) => {
          const isConnected = connected.has(id);
          const isWaiting = !isConnected && waiting.has(id);
          const state = isConnected ? "connected" : isWaiting ? "waiting" : "none";
          return (
            <li key={id} className="onboarding-calendar__card" data-app={id} data-state={state}>
              <span className="onboarding-calendar__logo" aria-hidden="true">
                {name.slice(0, 2).toUpperCase()}
              </span>
              <div>
                <span className="onboarding-calendar__category">{texts.category}</span>
                <strong>{name}</strong>
                <p>{text}</p>
                <span className={`onboarding-calendar__state onboarding-calendar__state--${state}`}>{isConnected ? texts.connected : isWaiting ? texts.waiting : texts.notConnected}</span>
              </div>
              <button type="button" className="onboarding-button" disabled={opening !== null} onClick={() => void connect(id)}>
                {opening === id ? texts.opening : isConnected ? texts.reconnect : isWaiting ? texts.relaunch : texts.connect}
              </button>
            </li>
          );
        })}
      </ul>
      <p className="onboarding-note">{texts.footer}</p>
    </div>
  );
}
