// The questionnaire's permissions page: notifications (optional) and the
// microphone, each read from the program (`tcc_status`), else from the
// browser, and asked for from here. The microphone is read again every
// 1.5 s and at each focus of the window, so that a consent given in the
// system's settings shows as soon as the user comes back.

import { useCallback, useEffect, useRef, useState } from "react";

import { detectPlatform } from "../platform/branches";
import { invoke } from "../platform/bridge";
import { pageLogger } from "../shell/pageLogger";
import { browserState, platformWord, tccState, type PermissionState, type SystemKind } from "./onboardingRules";
import { onboardingTexts } from "./texts";

const texts = onboardingTexts.permissions;
export const MIC_READ_MS = 1_500;

type Kind = "notif" | "mic";

function systemKind(): SystemKind {
  const platform = detectPlatform();
  return platform === "windows" ? "windows" : platform === "mac" ? "mac" : "other";
}

async function browserRead(kind: Kind): Promise<PermissionState> {
  if (kind === "notif") return typeof Notification === "undefined" ? "unknown" : browserState(Notification.permission);
  try {
    const status = await navigator.permissions.query({ name: "microphone" });
    return browserState(status.state);
  } catch {
    return "unknown";
  }
}

export async function readPermission(kind: Kind): Promise<PermissionState> {
  try {
    return tccState(await invoke("tcc_status", { kind }));
  } catch {
    pageLogger.warn(onboardingTexts.log.tccFallback(kind));
    return browserRead(kind);
  }
}

async function requestNotifications(): Promise<PermissionState> {
  try {
    let granted = (await invoke("plugin:notification|is_permission_granted")) === true;
    if (!granted) granted = (await invoke("plugin:notification|request_permission")) === "granted";
    if (granted) await invoke("plugin:notification|notify", { options: { title: texts.notifSentTitle, body: texts.notifSentBody } }).catch(() => undefined);
    return granted ? "granted" : "denied";
  } catch (error) {
    pageLogger.warn(onboardingTexts.log.pluginNotification, error);
    if (typeof Notification === "undefined") return "denied";
    return (await Notification.requestPermission()) === "granted" ? "granted" : "denied";
  }
}

async function requestMicrophone(): Promise<PermissionState> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    return "granted";
  } catch (error) {
    const name = error instanceof Error || error instanceof DOMException ? error.name : "";
    if (name !== "NotAllowedError" && name !== "SecurityError") pageLogger.warn(onboardingTexts.log.micError, error);
    return "denied";
  }
}

interface RowProps {
  kind: Kind;
  title: string;
  text: string;
  state: PermissionState;
  system: SystemKind;
  onRequest: () => void;
}

function PermissionRow({ kind, title, text, state, system, onRequest }: RowProps) {
  const refused = state === "denied" || state === "restricted";
  const hint = state === "restricted" ? texts.restricted : system === "windows" ? texts.deniedWindows(title) : system === "mac" ? texts.deniedMac(title) : texts.deniedOther(title);
  return (
    <li className="onboarding-permission" data-kind={kind} data-state={state}>
      <div>
        <strong>{title}</strong>
        <p>{text}</p>
        {refused ? <p className="onboarding-permission__refused">{hint}</p> : null}
      </div>
      {state === "granted" ? (
        <span className="onboarding-permission__granted">{texts.granted}</span>
      ) : state === "pending" ? (
        <button type="button" className="onboarding-button" disabled>
          {texts.pending}
        </button>
      ) : refused && system !== "other" ? (
        <button type="button" className="onboarding-button onboarding-button--blue" onClick={() => void invoke("open_system_settings", { kind }).catch(() => undefined)}>
          {texts.openSettings}
        </button>
      ) : (
        <button type="button" className="onboarding-button" onClick={onRequest}>
          {refused ? texts.retry : texts.enable}
        </button>
      )}
    </li>
  );
}

export function PermissionsStep({ onChange }: { onChange: (granted: { notif: boolean; mic: boolean }) => void }) {
  const [states, setStates] = useState<Record<Kind, PermissionState>>({ notif: "notDetermined", mic: "notDetermined" });
  const held = useRef(states);
  const system = systemKind();
  const report = useRef(onChange);
  useEffect(() => {
    report.current = onChange;
  });

  // An answer of "unknown", or any answer while a request runs, changes nothing.
  const apply = useCallback((kind: Kind, next: PermissionState, force = false) => {
    if (next === "unknown") return;
    if (!force && held.current[kind] === "pending") return;
    held.current = { ...held.current, [kind]: next };
    setStates(held.current);
  }, []);

  const read = useCallback(
    (kind: Kind) => {
      void readPermission(kind).then((state) => apply(kind, state));
    },
    [apply],
  );

  useEffect(() => {
    read("notif");
    read("mic");
    const timer = setInterval(() => read("mic"), MIC_READ_MS);
    const onFocus = () => {
      read("notif");
      read("mic");
    };
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [read]);

  useEffect(() => {
    report.current({ notif: states.notif === "granted", mic: states.mic === "granted" });
  }, [states.notif, states.mic]);

  const request = (kind: Kind) => {
    apply(kind, "pending", true);
    void (kind === "notif" ? requestNotifications() : requestMicrophone()).then((state) => apply(kind, state, true));
  };

  return (
    <div className="onboarding-permissions">
      <p>{texts.text(platformWord(system))}</p>
      <ul>
        <PermissionRow kind="notif" title={texts.notifTitle} text={texts.notifText} state={states.notif} system={system} onRequest={() => request("notif")} />
        <PermissionRow kind="mic" title={texts.micTitle} text={texts.micText} state={states.mic} system={system} onRequest={() => request("mic")} />
      </ul>
      <p className="onboarding-note">{texts.footer}</p>
    </div>
  );
}
