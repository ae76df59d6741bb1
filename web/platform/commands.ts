// The program's commands and events, as the page may call and hear them.
//
// COMMAND_ARGS lists every native command with its page-supplied arguments
// in the program's order ("text?" is an optional text, and so on); a unit
// test holds it against the program's own command table. The argument
// types of `invoke` are derived from it; the replies the page relies on are
// typed in CommandReplies, the others answer `unknown` until a feature
// types them.

export const COMMAND_ARGS = {
  start_record: { mode: "text?", token: "text?", title: "text?" },
  stop_record: { token: "text?", title: "text?" },
  cancel_record: {},
  get_status: {},
  pause_record: {},
  resume_record: {},
  start_system_audio: {},
  stop_system_audio: {},
  is_paused: {},
  quick_online_check: {},
  get_mic_audio_level: {},
  get_system_audio_level: {},
  get_last_wake_ms: {},
  get_recording_health_counters: {},
  dismiss_end_of_meeting_suggestion: {},
  list_audio_devices: {},
  has_system_audio_permission: {},
  request_system_audio_permission: {},
  list_jobs: {},
  delete_job: { jobId: "text" },
  export_job: { jobId: "text" },
  purge_successful: {},
  get_queue_storage_summary: {},
  retry_queue: {},
  retry_single_job: { jobId: "text" },
  take_recovery_summary: {},
  take_queue_load_warning: {},
  log_write: { level: "text", message: "text" },
  log_export: {},
  startup_mark: { label: "text" },
  get_startup_profile: {},
  secure_get: { key: "text" },
  secure_set: { key: "text", value: "text" },
  secure_delete: { key: "text" },
  get_desktop_preferences: {},
  set_desktop_preferences: { preferences: "preferences" },
  open_path_in_finder: { path: "text" },
  quit_application: {},
  restart_app: {},
  set_active_user_token: { token: "text?" },
  read_dropped_audio_file: { path: "text" },
  get_active_call_state: {},
  get_active_video_app: {},
  silence_app_notifications: { appName: "text" },
  unsilence_app_notifications: { appName: "text" },
  snooze_app_notifications: { appName: "text", minutes: "integer?" },
  record_notification_decline: { appName: "text" },
  notify_transcription_complete: { title: "text" },
  consume_pending_upcoming_click: {},
  apply_main_window_close: {},
  minimize_to_tray: {},
  exit_compact_mode: {},
  enter_compact_mode: {},
  start_window_drag: {},
  save_large_window_state: {},
  is_floating_pill_open: {},
  open_floating_pill_cmd: {},
  close_floating_pill_cmd: {},
  resize_floating_canvas: { width: "number", height: "number" },
  set_floating_pill_enabled: { enabled: "boolean" },
  set_floating_pill_position: { relX: "number", relY: "number" },
  set_floating_pill_sounds: { enabled: "boolean" },
  get_floating_pill_sounds: {},
  set_recording_active: { active: "boolean", paused: "boolean?" },
  set_recording_shortcut: { key: "text" },
  start_oauth_listener: {},
  get_autostart_enabled: {},
  set_autostart_enabled: { enabled: "boolean" },
  open_system_settings: { kind: "text" },
  request_mic_permission: {},
  image_cache_get: { url: "text" },
  image_cache_put: { url: "text", dataBase64: "text", mime: "text" },
  image_cache_clear: {},
  image_cache_stats: {},
  notify_frontend_ready: {},
  get_session_nonce: {},
  send_native_notification: { title: "text", body: "text", identifier: "text?" },
  cancel_native_notification: { identifier: "text" },
  schedule_native_notification: { title: "text", body: "text", identifier: "text", fireInSeconds: "number" },
  request_notif_permission: {},
  notify_mic_activity: { appName: "text?" },
  get_available_disk_space_mb: {},
  tcc_status: { kind: "text" },
} as const;

type ArgKind = "text" | "text?" | "boolean" | "boolean?" | "number" | "integer?" | "preferences";
type ValueOf<K extends ArgKind> = K extends "text" | "text?" ? string : K extends "boolean" | "boolean?" ? boolean : K extends "number" | "integer?" ? number : DesktopPreferences;
type Required<S> = { [K in keyof S as S[K] extends `${string}?` ? never : K]: S[K] extends ArgKind ? ValueOf<S[K]> : never };
type Optional<S> = {
  [K in keyof S as S[K] extends `${string}?` ? K : never]?: S[K] extends ArgKind ? ValueOf<S[K]> | null : never;
};

export type NativeCommand = keyof typeof COMMAND_ARGS;
export type NativeArgs<C extends NativeCommand> = Required<(typeof COMMAND_ARGS)[C]> & Optional<(typeof COMMAND_ARGS)[C]>;

// The desktop preferences record, its 19 fields in the program's order.
export interface DesktopPreferences {
  preferred_mic: string | null;
  close_to_tray: boolean;
  notifications_enabled: boolean;
  notification_cooldown_secs: number;
  dnd_enabled: boolean;
  dnd_start_hour: number | null;
  dnd_end_hour: number | null;
  detection_whitelist: string[] | null;
  silenced_apps: string[];
  snoozed_until_ms: Record<string, number>;
  decline_history_ms: Record<string, number[]>;
  auto_record_apps: Record<string, string>;
  floating_pill_enabled: boolean;
  floating_pill_pos_x: number | null;
  floating_pill_pos_y: number | null;
  recording_shortcut_key: string | null;
  auto_synthese_enabled: boolean;
  auto_synthese_template_id: string | null;
  floating_pill_sounds_enabled: boolean;
}

export interface StartupMark {
  label: string;
  elapsed_ms: number;
}

interface NativeReplies {
  log_write: null;
  startup_mark: null;
  get_startup_profile: { marks: StartupMark[] } & Record<string, unknown>;
  secure_get: string | null;
  secure_set: null;
  secure_delete: null;
  get_desktop_preferences: DesktopPreferences;
  open_floating_pill_cmd: null;
  set_active_user_token: null;
  start_oauth_listener: number;
  quick_online_check: boolean;
  image_cache_get: { data: string; mime: string } | null;
  image_cache_put: null;
  get_available_disk_space_mb: number;
  // A file reply: the dropped file's bytes.
  read_dropped_audio_file: Uint8Array;
}

// A channel of the page's bridge: the native side sends a long call's
// messages to it while the call runs; it goes as "__CHANNEL__:<id>".
export interface BridgeChannel {
  onmessage: (message: ArrayBuffer) => void;
  close(): void;
  toJSON(): string;
}

// An offer of the updater plug-in's check; `rid` names it to the download
// and the install.
export interface UpdaterOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  notes: string | null;
}

// The plug-in commands the page uses, with their arguments and replies.
interface PluginCommands {
  "plugin:dialog|save": {
    args: { options: { defaultPath?: string; filters?: { name: string; extensions: string[] }[] } };
    reply: string | null;
  };
  "plugin:dialog|message": {
    args: { message: string; title?: string; kind?: "info" | "warning" | "error"; buttons?: unknown };
    // The standard buttons' answers, or the label of a custom button.
    reply: string;
  };
  "plugin:fs|write_file": { args: { path: string; data: number[] | string }; reply: null };
  "plugin:shell|open": { args: { path: string }; reply: null };
  "plugin:notification|is_permission_granted": { args: Record<string, never>; reply: boolean | null };
  "plugin:notification|request_permission": { args: Record<string, never>; reply: NotificationPermission };
  "plugin:notification|notify": { args: { options: { title: string; body?: string } }; reply: null };
  "plugin:process|restart": { args: Record<string, never>; reply: null };
  "plugin:updater|check": { args: { timeout: number }; reply: UpdaterOffer | null };
  "plugin:updater|download": { args: { rid: number; onEvent: BridgeChannel; timeout: number }; reply: null };
  "plugin:updater|install": { args: { rid: number }; reply: null };
  "plugin:deep-link|get_current": { args: Record<string, never>; reply: string[] | null };
  "plugin:app|version": { args: Record<string, never>; reply: string };
}

export type PluginCommand = keyof PluginCommands;
export type Command = NativeCommand | PluginCommand;
export type CommandArgs<C extends Command> = C extends NativeCommand ? NativeArgs<C> : C extends PluginCommand ? PluginCommands[C]["args"] : never;
export type CommandReply<C extends Command> = C extends keyof NativeReplies ? NativeReplies[C] : C extends PluginCommand ? PluginCommands[C]["reply"] : unknown;

// The program's events and their payloads.
export interface NativeEvents {
  "queue-updated": unknown;
  "queue-status": unknown;
  "sync-status": unknown;
  "mic-activity-detected": unknown;
  "meeting-detected": string;
  "meeting-auto-record": unknown;
  "oauth-callback": string;
  "deep-link": string;
  "global-shortcut-toggle-recording": unknown;
  "global-shortcut-toggle-pause": unknown;
  "global-shortcuts-conflict": unknown;
  "tray-start-recording": unknown;
  "tray-pause-recording": unknown;
  "tray-resume-recording": unknown;
  "tray-stop-recording": unknown;
  "main-window-close-requested": { close_to_tray: boolean };
  "main-window-shown": unknown;
  "main-window-hidden": unknown;
  "compact-mode-changed": unknown;
  "pill-sounds-changed": unknown;
  "second-instance-launched": unknown;
  "system-did-wake": unknown;
  "mic-device-error": { message: string; recoverable: boolean; timestamp: string };
  "mic-device-changed": unknown;
  "system-audio-died": unknown;
  "meeting-end-suspected": unknown;
  // Files dragged onto the main window from another program.
  "window-file-drag-enter": Record<string, never>;
  "window-file-drag-leave": Record<string, never>;
  "window-file-drop": { paths: string[] };
  "upcoming-meeting-click": unknown;
}

// Events the pages send each other (every window hears them).
export interface PageEvents {
  "floating-pill-start": unknown;
  "floating-pill-pause": unknown;
  "floating-pill-resume": unknown;
  "floating-pill-stop": unknown;
  "floating-pill-cancel": unknown;
}

export type EventName = keyof NativeEvents | keyof PageEvents;
export type EventPayload<E extends EventName> = E extends keyof NativeEvents ? NativeEvents[E] : E extends keyof PageEvents ? PageEvents[E] : never;
