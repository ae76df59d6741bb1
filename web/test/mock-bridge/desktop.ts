// A stand-in for the desktop program behind the page's bridge: it records
// every call, answers with scripts or defaults, refuses what the pill's
// window may not call (with the program's ACL text), and delivers events to
// every window that listens. Vitest uses it in-process (install.ts);
// Chromium page tests keep it in Node and reach it from each page
// (chromium.ts), so both pages share it.

export type WindowLabel = "main" | "floating";
export type Answer = (args: Record<string, unknown>, window: WindowLabel) => unknown;

export interface Call {
  window: WindowLabel;
  cmd: string;
  args: Record<string, unknown>;
}

export interface DeliveredEvent {
  event: string;
  id: number;
  payload: unknown;
}

/* eslint-disable @typescript-eslint/only-throw-error -- the program rejects with plain text, and so does its stand-in */

const PILL_DENIED = /^plugin:(http|dialog|fs|shell|notification|process|updater|deep-link|global-shortcut)\|/;

export const DEFAULT_PREFERENCES = {
  preferred_mic: null,
  close_to_tray: false,
  notifications_enabled: true,
  notification_cooldown_secs: 300,
  dnd_enabled: false,
  dnd_start_hour: 22,
  dnd_end_hour: 8,
  detection_whitelist: null,
  silenced_apps: [],
  snoozed_until_ms: {},
  decline_history_ms: {},
  auto_record_apps: {},
  floating_pill_enabled: false,
  floating_pill_pos_x: null,
  floating_pill_pos_y: null,
  recording_shortcut_key: null,
  auto_synthese_enabled: false,
  auto_synthese_template_id: null,
  floating_pill_sounds_enabled: true,
};

interface Listener {
  id: number;
  window: WindowLabel;
  event: string;
  deliver: (event: DeliveredEvent) => void;
}

export class MockDesktop {
  readonly calls: Call[] = [];
  readonly marks: string[] = [];
  private readonly answers = new Map<string, Answer>();
  private listeners: Listener[] = [];
  private nextId = 1;

  constructor() {
    this.answer("startup_mark", ({ label }) => {
      this.marks.push(String(label));
      return null;
    });
    this.answer("get_startup_profile", () => ({
      marks: this.marks.map((label, index) => ({ label, elapsed_ms: index })),
      initialized: true,
    }));
    this.answer("log_write", () => null);
    this.answer("secure_get", () => null);
    this.answer("secure_set", () => null);
    this.answer("secure_delete", () => null);
    this.answer("set_active_user_token", () => null);
    this.answer("quick_online_check", () => true);
    this.answer("get_desktop_preferences", () => DEFAULT_PREFERENCES);
    this.answer("open_floating_pill_cmd", () => null);
    this.answer("plugin:deep-link|get_current", () => null);
    this.answer("plugin:http|fetch_send", () => null);
    this.answer("plugin:event|emit", ({ event, payload }) => {
      this.emit(String(event), payload);
      return null;
    });
    this.answer("plugin:notification|is_permission_granted", () => true);
    this.answer("plugin:notification|request_permission", () => "granted");
    this.answer("plugin:notification|notify", () => null);
  }

  // A credential store kept here: secure_get, secure_set and secure_delete
  // read and write it.
  keepCredentials(initial: Record<string, string> = {}): Map<string, string> {
    const store = new Map(Object.entries(initial));
    this.answer("secure_get", ({ key }) => store.get(String(key)) ?? null);
    this.answer("secure_set", ({ key, value }) => {
      store.set(String(key), String(value));
      return null;
    });
    this.answer("secure_delete", ({ key }) => {
      store.delete(String(key));
      return null;
    });
    return store;
  }

  // The answer of a command from now on: its value, or a thrown text as
  // the command's rejection.
  answer(cmd: string, answer: Answer): void {
    this.answers.set(cmd, answer);
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  // The program's invoke: resolves with the value, rejects with plain text.
  async invoke(window: WindowLabel, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ window, cmd, args });
    if (window === "floating" && PILL_DENIED.test(cmd)) throw `Command ${cmd} not allowed by ACL`;
    const answer = this.answers.get(cmd);
    if (!answer) throw `command ${cmd} not found`;
    try {
      return await answer(args, window);
    } catch (reason) {
      throw reason instanceof Error ? reason.message : String(reason);
    }
  }

  listen(window: WindowLabel, event: string, deliver: (event: DeliveredEvent) => void): number {
    const id = this.nextId++;
    this.listeners.push({ id, window, event, deliver });
    this.calls.push({ window, cmd: "plugin:event|listen", args: { event } });
    return id;
  }

  unlisten(id: number): void {
    this.listeners = this.listeners.filter((listener) => listener.id !== id);
  }

  forgetWindow(window: WindowLabel): void {
    this.listeners = this.listeners.filter((listener) => listener.window !== window);
  }

  // An event to every window, as the program sends it.
  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners.filter((l) => l.event === event)) {
      listener.deliver({ event, id: listener.id, payload });
    }
  }

  listening(event: string): number {
    return this.listeners.filter((listener) => listener.event === event).length;
  }
}
