// The settings page's two desktop sections: "Application" (microphone,
// permissions, automatic summary, detection and its notifications,
// behaviour, updates, queue and caches, logs) and "Raccourci" (the
// floating pill and the recording shortcut). Each edit of the preferences
// reads the record again and changes only its own fields, so that what
// the program changed meanwhile is kept; a refused edit puts the control
// back and says why.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";

import { useDataStore, idbStorageSize } from "../data";
import { invoke } from "../platform/bridge";
import type { DesktopPreferences } from "../platform/commands";
import { isSaveCancelled, saveFile } from "../shell/fileSave";
import { useNotification } from "../shell/NotificationProvider";
import { pageLogger } from "../shell/pageLogger";
import { checkForUpdates, formatUpdaterErrorMessage, installAndRelaunch } from "../shell/updates";
import { useColorScheme, type SchemeChoice } from "../ui/colorScheme";
import {
  applyChange,
  AUTO_RECORD_APPS,
  autoRecordChange,
  autoRecordMode,
  captureKey,
  clamp01,
  DEFAULT_PILL_POSITION,
  DETECTED_APPS,
  isDetected,
  logFileName,
  mebibytes,
  queueSummaryLine,
  quietStartChange,
  shortcutLetter,
  whitelistChange,
  type AutoRecordMode,
  type PreferenceChange,
  type QueueSummary,
} from "./desktopPreferences";
import { desktopSettingsTexts as texts } from "./texts";

export interface AudioDevice {
  name: string;
  is_default: boolean;
}

export interface DesktopState {
  preferences: DesktopPreferences;
  setPreferences: (next: DesktopPreferences | ((current: DesktopPreferences) => DesktopPreferences)) => void;
  devices: AudioDevice[];
  autostart: boolean | null;
  setAutostart: (value: boolean) => void;
  queueSummary: QueueSummary | null;
  cacheSize: number | null;
  setCacheSize: (bytes: number) => void;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : "");

function Switch({ checked, onChange, label }: { checked: boolean; onChange: (value: boolean) => void; label: string }) {
  return (
    <button type="button" role="switch" aria-checked={checked} aria-label={label} className={checked ? "settings-switch settings-switch--on" : "settings-switch"} onClick={() => onChange(!checked)}>
      <span className="settings-switch__knob" aria-hidden="true" />
    </button>
  );
}

function Row({ title, text, children }: { title: string; text?: string; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row__words">
        <p className="settings-row__title">{title}</p>
        {text ? <p className="settings-row__text">{text}</p> : null}
      </div>
      {children ? <div className="settings-row__control">{children}</div> : null}
    </div>
  );
}

// One edit of the record: shown at once, written on a fresh read, taken
// back when the program refuses it.
function useSavePreference(state: DesktopState) {
  const popups = useNotification();
  const { setPreferences } = state;
  return useCallback(
    async (change: PreferenceChange) => {
      let before: DesktopPreferences | null = null;
      setPreferences((current) => {
        before = current;
        return applyChange(current, change);
      });
      try {
        const fresh = await invoke("get_desktop_preferences");
        const next = applyChange(fresh, change);
        await invoke("set_desktop_preferences", { preferences: next });
        setPreferences(next);
      } catch (error) {
        pageLogger.warn(texts.saveFailedLog, error);
        const previous = before as DesktopPreferences | null;
        if (previous) {
          const restore: PreferenceChange = {};
          for (const key of Object.keys(change) as (keyof DesktopPreferences)[]) (restore as Record<string, unknown>)[key] = previous[key];
          setPreferences((current) => applyChange(current, restore));
        }
        popups.showErrorPopup(texts.error, errorText(error));
      }
    },
    [setPreferences, popups],
  );
}

type PermissionKind = "mic" | "screen" | "notif";
const KINDS: PermissionKind[] = ["mic", "screen", "notif"];

function usePermissions() {
  const [statuses, setStatuses] = useState<Record<PermissionKind, number> | null>(null);
  const readAll = useCallback(async () => {
    const values = await Promise.all(
      KINDS.map((kind) =>
        invoke("tcc_status", { kind }).then(
          (value) => (typeof value === "number" ? value : -1),
          () => -1,
        ),
      ),
    );
    setStatuses({ mic: values[0] ?? -1, screen: values[1] ?? -1, notif: values[2] ?? -1 });
  }, []);
  useEffect(() => {
    // The statuses are read at mount and again at every focus of the window.
    const timer = setTimeout(() => void readAll(), 0);
    const onFocus = () => void readAll();
    window.addEventListener("focus", onFocus);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [readAll]);
  return { statuses, readAll };
}

function PermissionRows() {
  const { statuses, readAll } = usePermissions();
  const [busy, setBusy] = useState<PermissionKind | null>(null);
  const act = async (kind: PermissionKind, status: number) => {
    setBusy(kind);
    try {
      if (kind === "screen") {
        if ((await invoke("request_system_audio_permission")) !== true) await invoke("open_system_settings", { kind: "screen" });
      } else if (status === 0) {
        await invoke(kind === "mic" ? "request_mic_permission" : "request_notif_permission");
      } else {
        await invoke("open_system_settings", { kind });
      }
    } catch {
      // The statuses read next say what came of it.
    }
    await readAll();
    setBusy(null);
  };
  return (
    <div className="settings-group">
      <p className="settings-caption">{texts.permissions.caption}</p>
      {KINDS.map((kind) => {
        const [title, text] = texts.permissions.rows[kind];
        const status = statuses?.[kind] ?? -1;
        let button;
        if (status === 3) {
          button = (
            <button
              type="button"
              className="settings-button settings-button--granted"
              title={texts.permissions.grantedTitle}
              onClick={() => void invoke("open_system_settings", { kind }).catch(() => undefined)}
            >
              {texts.permissions.granted}
            </button>
          );
        } else {
          const enable = status === 0 || kind === "screen";
          button = (
            <button type="button" className={enable ? "settings-button settings-button--primary" : "settings-button"} disabled={busy === kind} onClick={() => void act(kind, status)}>
              {busy === kind ? texts.permissions.busy : enable ? texts.permissions.enable : texts.permissions.open}
            </button>
          );
        }
        return (
          <Row key={kind} title={title} text={text}>
            {statuses ? button : null}
          </Row>
        );
      })}
    </div>
  );
}

// The hours of the day, "00:00" to "23:00", as both ends of the quiet hours offer them.
const HOUR_OPTIONS = Array.from({ length: 24 }, (_, hour) => (
  <option key={hour} value={String(hour)}>
    {`${String(hour).padStart(2, "0")}:00`}
  </option>
));

function UpdateRow() {
  const popups = useNotification();
  const [version, setVersion] = useState("");
  const [found, setFound] = useState<string | null | undefined>(undefined);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  useEffect(() => {
    let current = true;
    invoke("plugin:app|version").then(
      (answer) => {
        if (current) setVersion(answer);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);
  const check = async () => {
    setChecking(true);
    try {
      const offer = await checkForUpdates();
      setFound(offer.available ? (offer.version ?? "") : null);
      if (!offer.available) popups.showSuccessPopup(texts.behaviour.latest);
    } catch (error) {
      popups.showErrorPopup(texts.error, formatUpdaterErrorMessage(error));
    }
    setChecking(false);
  };
  const install = async () => {
    setInstalling(true);
    try {
      await installAndRelaunch();
    } catch (error) {
      popups.showErrorPopup(texts.error, formatUpdaterErrorMessage(error));
    }
    setInstalling(false);
  };
  return (
    <Row title={texts.behaviour.version(version)} text={found === undefined ? undefined : found === null ? texts.behaviour.upToDate : texts.behaviour.available(found)}>
      <button type="button" className="settings-button" disabled={checking} onClick={() => void check()}>
        {checking ? texts.behaviour.checking : texts.behaviour.check}
      </button>
      {found ? (
        <button type="button" className="settings-button settings-button--primary" disabled={installing} onClick={() => void install()}>
          {installing ? texts.behaviour.installing : texts.behaviour.install}
        </button>
      ) : null}
    </Row>
  );
}

const SCHEMES: SchemeChoice[] = ["light", "dark", "system"];
const SCHEME_LABELS = { light: "Clair", dark: "Sombre", system: "Système" } as const;

export function DesktopApplicationSection({ state }: { state: DesktopState }) {
  const { preferences: p, devices } = state;
  const save = useSavePreference(state);
  const popups = useNotification();
  const { scheme, setScheme } = useColorScheme();
  const templates = useDataStore((store) => store.templates);
  const fetchTemplates = useDataStore((store) => store.fetchTemplates);
  const clearOfflineContent = useDataStore((store) => store.clearOfflineContent);

  useEffect(() => {
    if (p.auto_synthese_enabled && templates.length === 0) void fetchTemplates();
  }, [p.auto_synthese_enabled, templates.length, fetchTemplates]);

  const toggleAutostart = async () => {
    const next = !state.autostart;
    try {
      await invoke("set_autostart_enabled", { enabled: next });
      state.setAutostart(next);
      popups.showSuccessPopup(next ? texts.behaviour.autostartOn : texts.behaviour.autostartOff);
    } catch {
      popups.showErrorPopup(texts.behaviour.autostartFailed);
    }
  };
  const unsilence = async (app: string) => {
    try {
      await invoke("unsilence_app_notifications", { appName: app });
      state.setPreferences(await invoke("get_desktop_preferences"));
    } catch (error) {
      pageLogger.error(texts.notifications.unsilenceFailedLog, error);
    }
  };
  const clearCache = async () => {
    const removed = clearOfflineContent();
    state.setCacheSize(await idbStorageSize());
    popups.showSuccessPopup(texts.behaviour.cleared(removed));
  };
  const exportLogs = async () => {
    try {
      const text = await invoke("log_export");
      await saveFile(new Blob([typeof text === "string" ? text : ""], { type: "text/plain;charset=utf-8" }), logFileName(new Date()), "txt");
      popups.showSuccessPopup(texts.behaviour.exported);
    } catch (error) {
      // Closing the save dialog is the user's choice, not a failure.
      if (isSaveCancelled(error)) return;
      pageLogger.error(texts.behaviour.exportFailedLog, error);
      popups.showErrorPopup(texts.behaviour.exportFailed);
    }
  };

  return (
    <div className="settings-desktop">
      <Row title={texts.mic.title} text={texts.mic.text}>
        <select aria-label={texts.mic.title} value={p.preferred_mic ?? ""} onChange={(event) => void save({ preferred_mic: event.target.value === "" ? null : event.target.value })}>
          <option value="">{texts.mic.systemDefault}</option>
          {devices.map((device) => (
            <option key={device.name} value={device.name}>
              {device.name}
              {device.is_default ? texts.mic.isDefault : ""}
            </option>
          ))}
        </select>
      </Row>

      <PermissionRows />

      <div className="settings-group">
        <p className="settings-caption">{texts.autoSummary.title}</p>
        <Row title={texts.autoSummary.switch} text={texts.autoSummary.text}>
          <Switch
            checked={p.auto_synthese_enabled}
            label={texts.autoSummary.label}
            onChange={(value) => void save({ auto_synthese_enabled: value, auto_synthese_template_id: p.auto_synthese_template_id })}
          />
        </Row>
        {p.auto_synthese_enabled ? (
          <Row title={texts.autoSummary.model} text={texts.autoSummary.note}>
            <select
              aria-label={texts.autoSummary.model}
              value={p.auto_synthese_template_id ?? ""}
              onChange={(event) => void save({ auto_synthese_enabled: true, auto_synthese_template_id: event.target.value === "" ? null : event.target.value })}
            >
              <option value="">{texts.autoSummary.defaultModel}</option>
              {templates.map((template) => (
                <option key={template.id} value={template.id}>
                  {template.name}
                </option>
              ))}
            </select>
          </Row>
        ) : null}
      </div>

      <div className="settings-group">
        <p className="settings-caption">{texts.notifications.title}</p>
        <Row title={texts.notifications.detection} text={texts.notifications.detectionText}>
          <Switch checked={p.notifications_enabled} label={texts.notifications.detection} onChange={(value) => void save({ notifications_enabled: value })} />
        </Row>
        <Row title={texts.notifications.dnd} text={texts.notifications.dndText}>
          <Switch checked={p.dnd_enabled} label={texts.notifications.dnd} onChange={(value) => void save({ dnd_enabled: value })} />
        </Row>
        {p.dnd_enabled ? (
          <div className="settings-inline">
            <span>{texts.notifications.range}</span>
            <select aria-label={texts.notifications.startHour} value={p.dnd_start_hour === null ? "" : String(p.dnd_start_hour)} onChange={(event) => void save(quietStartChange(event.target.value))}>
              <option value="">{texts.notifications.always}</option>
              {HOUR_OPTIONS}
            </select>
            {p.dnd_start_hour !== null ? (
              <>
                <span aria-hidden="true">→</span>
                <select
                  aria-label={texts.notifications.endHour}
                  value={p.dnd_end_hour === null ? "" : String(p.dnd_end_hour)}
                  onChange={(event) => void save({ dnd_end_hour: event.target.value === "" ? null : Number(event.target.value) })}
                >
                  {p.dnd_end_hour === null ? <option value="">—</option> : null}
                  {HOUR_OPTIONS}
                </select>
              </>
            ) : null}
          </div>
        ) : null}
        {p.notifications_enabled ? (
          <fieldset className="settings-apps">
            <legend>{texts.notifications.detected}</legend>
            {DETECTED_APPS.map((app) => (
              <label key={app} className="settings-check">
                <input type="checkbox" checked={isDetected(p, app)} onChange={(event) => void save(whitelistChange(p, app, event.target.checked))} />
                {app}
              </label>
            ))}
          </fieldset>
        ) : null}
        {p.notifications_enabled && p.silenced_apps.length > 0 ? (
          <div className="settings-silenced">
            <p className="settings-row__title">{texts.notifications.silenced(p.silenced_apps.length)}</p>
            <p className="settings-row__text">{texts.notifications.silencedNote}</p>
            {p.silenced_apps.map((app) => (
              <button key={app} type="button" className="settings-chip" title={texts.notifications.unsilence(app)} onClick={() => void unsilence(app)}>
                {app}
              </button>
            ))}
          </div>
        ) : null}
      </div>

      <div className="settings-group">
        <p className="settings-caption">{texts.appearance.title}</p>
        <Row title={texts.appearance.theme} text={texts.appearance.note}>
          <span className="settings-badge">{texts.appearance.beta}</span>
          {SCHEMES.map((choice) => (
            <button
              key={choice}
              type="button"
              className={scheme === choice ? "settings-button settings-button--primary" : "settings-button"}
              aria-pressed={scheme === choice}
              onClick={() => setScheme(choice)}
            >
              {SCHEME_LABELS[choice]}
            </button>
          ))}
        </Row>
      </div>

      <div className="settings-group">
        <p className="settings-caption">{texts.behaviour.title}</p>
        <Row title={texts.behaviour.tray} text={texts.behaviour.trayText}>
          <Switch checked={p.close_to_tray} label={texts.behaviour.tray} onChange={(value) => void save({ close_to_tray: value })} />
        </Row>
        <Row title={texts.behaviour.autostart} text={texts.behaviour.autostartText}>
          <Switch checked={state.autostart === true} label={texts.behaviour.autostart} onChange={() => void toggleAutostart()} />
        </Row>
        <UpdateRow />
        <Row title={texts.behaviour.autoRecord} text={texts.behaviour.autoRecordText} />
        {AUTO_RECORD_APPS.map((app) => {
          const mode = autoRecordMode(p, app);
          return (
            <div key={app} className="settings-inline" role="group" aria-label={app}>
              <span className="settings-inline__name">{app}</span>
              {(["always", "ask", "never"] as AutoRecordMode[]).map((choice) => (
                <button
                  key={choice}
                  type="button"
                  aria-pressed={mode === choice}
                  aria-label={`${app} : ${texts.behaviour.modes[choice]}`}
                  className={mode === choice ? "settings-button settings-button--primary" : "settings-button"}
                  onClick={() => void save(autoRecordChange(p, app, choice))}
                >
                  {texts.behaviour.modes[choice]}
                </button>
              ))}
            </div>
          );
        })}
        {state.queueSummary ? <Row title={texts.behaviour.failedJobs} text={queueSummaryLine(state.queueSummary)} /> : null}
        <Row title={texts.behaviour.cache} text={texts.behaviour.cacheText(mebibytes(state.cacheSize ?? 0))}>
          <button type="button" className="settings-button" disabled={(state.cacheSize ?? 0) < 1_024} onClick={() => void clearCache()}>
            {texts.behaviour.clear}
          </button>
        </Row>
        <Row title={texts.behaviour.logs} text={texts.behaviour.logsText}>
          <button type="button" className="settings-button" onClick={() => void exportLogs()}>
            {texts.behaviour.export}
          </button>
        </Row>
        <div className="settings-group">
          <p className="settings-caption">{texts.behaviour.shortcuts}</p>
          <table className="settings-shortcuts">
            <tbody>
              {texts.behaviour.shortcutRows.map(([action, letter]) => (
                <tr key={action}>
                  <td>{action}</td>
                  <td>
                    <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+<kbd>{letter ?? shortcutLetter(p.recording_shortcut_key)}</kbd>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}

export function DesktopShortcutSection({ state }: { state: DesktopState }) {
  const { preferences: p, setPreferences } = state;
  const popups = useNotification();
  const [capturing, setCapturing] = useState(false);
  const screen = useRef<HTMLDivElement>(null);
  const drag = useRef<{ dx: number; dy: number } | null>(null);
  const position = { x: p.floating_pill_pos_x ?? DEFAULT_PILL_POSITION.x, y: p.floating_pill_pos_y ?? DEFAULT_PILL_POSITION.y };

  useEffect(() => {
    if (!capturing) return undefined;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const outcome = captureKey(event);
      if (outcome === null) return;
      setCapturing(false);
      if (outcome === "cancel") return;
      const before = p.recording_shortcut_key;
      setPreferences((current) => ({ ...current, recording_shortcut_key: outcome.store }));
      invoke("set_recording_shortcut", { key: outcome.store }).catch((error: unknown) => {
        // The program keeps its shortcut: so does the page.
        setPreferences((current) => ({ ...current, recording_shortcut_key: before }));
        popups.showErrorPopup(texts.pill.shortcutRefused, errorText(error));
      });
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [capturing, p.recording_shortcut_key, setPreferences, popups]);

  const relative = (event: ReactPointerEvent) => {
    const box = screen.current?.getBoundingClientRect();
    if (!box || box.width === 0 || box.height === 0) return { x: 0, y: 0 };
    return { x: clamp01((event.clientX - box.left) / box.width), y: clamp01((event.clientY - box.top) / box.height) };
  };
  const place = (x: number, y: number) => setPreferences((current) => ({ ...current, floating_pill_pos_x: x, floating_pill_pos_y: y }));
  const storePosition = (x: number, y: number) => {
    place(x, y);
    void invoke("set_floating_pill_position", { relX: x, relY: y }).catch(() => undefined);
  };
  const moved = (event: ReactPointerEvent) => {
    if (!drag.current) return null;
    const at = relative(event);
    return { x: clamp01(at.x + drag.current.dx), y: clamp01(at.y + drag.current.dy) };
  };

  const togglePill = (enabled: boolean) => {
    setPreferences((current) => ({ ...current, floating_pill_enabled: enabled }));
    void invoke("set_floating_pill_enabled", { enabled }).catch(() => undefined);
    if (!enabled && window.innerWidth <= 220) void invoke("exit_compact_mode").catch(() => undefined);
  };
  const toggleSounds = (enabled: boolean) => {
    setPreferences((current) => ({ ...current, floating_pill_sounds_enabled: enabled }));
    void invoke("set_floating_pill_sounds", { enabled }).catch(() => undefined);
  };

  return (
    <div className="settings-desktop">
      <Row title={texts.pill.title} text={texts.pill.text}>
        <Switch checked={p.floating_pill_enabled} label={texts.pill.title} onChange={togglePill} />
      </Row>
      <div className={p.floating_pill_enabled ? "settings-group" : "settings-group settings-group--off"} inert={!p.floating_pill_enabled}>
        <Row title={texts.pill.position} text={texts.pill.positionText}>
          <button type="button" className="settings-button" onClick={() => storePosition(DEFAULT_PILL_POSITION.x, DEFAULT_PILL_POSITION.y)}>
            {texts.pill.bottomCentre}
          </button>
        </Row>
        <div className="settings-screen">
          <div ref={screen} className="settings-screen__inner">
            <div
              className="settings-screen__handle"
              role="slider"
              tabIndex={0}
              aria-label={texts.pill.handle}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(position.x * 100)}
              style={{ left: `${String(position.x * 100)}%`, top: `${String(position.y * 100)}%` }}
              onPointerDown={(event) => {
                event.currentTarget.setPointerCapture(event.pointerId);
                const at = relative(event);
                drag.current = { dx: position.x - at.x, dy: position.y - at.y };
              }}
              onPointerMove={(event) => {
                const next = moved(event);
                if (next) place(next.x, next.y);
              }}
              onPointerUp={(event) => {
                const next = moved(event);
                drag.current = null;
                if (next) storePosition(next.x, next.y);
              }}
              onPointerCancel={() => {
                drag.current = null;
                storePosition(position.x, position.y);
              }}
            />
          </div>
        </div>
      </div>
      <Row title={texts.pill.shortcut} text={texts.pill.shortcutText} />
      <Row title={texts.pill.shortcutRow} text={texts.pill.shortcutNote}>
        <button type="button" className={capturing ? "settings-shortcut settings-shortcut--capturing" : "settings-shortcut"} aria-pressed={capturing} onClick={() => setCapturing(!capturing)}>
          {capturing ? (
            texts.pill.capturing
          ) : (
            <>
              <kbd>Ctrl</kbd>
              <kbd>⇧</kbd>
              <kbd data-shortcut-letter="">{shortcutLetter(p.recording_shortcut_key)}</kbd>
            </>
          )}
        </button>
      </Row>
      <p className="settings-caption">{texts.pill.sound}</p>
      <Row title={texts.pill.soundSwitch} text={texts.pill.soundText}>
        <Switch checked={p.floating_pill_sounds_enabled} label={texts.pill.soundLabel} onChange={toggleSounds} />
      </Row>
    </div>
  );
}
