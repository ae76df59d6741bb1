// A back-office service answering from memory, recording each call.

import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router";

import type { AdminService } from "../../../admin/common/adminService";
import type { AdminUser } from "../../../admin/users/users";
import { NotificationProvider } from "../../../shell/NotificationProvider";

export interface Call {
  name: string;
  args: unknown[];
}

export function fakeAdminService(users: AdminUser[], overrides: Partial<AdminService> = {}): { service: AdminService; calls: Call[]; named(name: string): Call[] } {
  const calls: Call[] = [];
  const record =
    <A extends unknown[], R>(name: string, answer: (...args: A) => Promise<R>) =>
    (...args: A): Promise<R> => {
      calls.push({ name, args });
      return answer(...args);
    };
  const empty = () => Promise.resolve({});
  const base: AdminService = {
    usersPage: record("usersPage", (page: number, limit: number) =>
      Promise.resolve({ users: users.slice((page - 1) * limit, page * limit), pagination: { pages: Math.max(1, Math.ceil(users.length / limit)), total: users.length } }),
    ),
    stats: record("stats", () => Promise.resolve({ users: { total: users.length, online: 1 }, meetings: { total: 3, total_duration: 7260 } })),
    advancedStats: record("advancedStats", () => Promise.resolve({})),
    statistics: record("statistics", () => Promise.resolve({})),
    timeSeries: record("timeSeries", () => Promise.resolve({ buckets: [], total: 0, window_days: 30 })),
    onboardingRecipients: record("onboardingRecipients", () => Promise.resolve({ users: [] })),
    exportUsers: record("exportUsers", () => Promise.resolve({ users: [] })),
    activityExport: record("activityExport", () => Promise.resolve(new Blob(["jour;heure\n"]))),
    history: record("history", () => Promise.resolve({ transcriptions: [] })),
    retryTranscription: record("retryTranscription", () => Promise.resolve({})),
    retryAll: record("retryAll", () => Promise.resolve({ retried: 0 })),
    cleanupAudio: record("cleanupAudio", () => Promise.resolve({})),
    meetings: record("meetings", () => Promise.resolve({ meetings: [], total: 0 })),
    reprocessMeeting: record("reprocessMeeting", empty),
    deleteMeeting: record("deleteMeeting", empty),
    logs: record("logs", () => Promise.resolve({ logs: [], stats: { total: 0 } })),
    providersHealth: record("providersHealth", () => Promise.resolve({ providers: [] })),
    orphanSessions: record("orphanSessions", () => Promise.resolve({ orphans: [], total_size_mb: 0 })),
    forceFinalize: record("forceFinalize", () => Promise.resolve({ status: "success" })),
    orphanedAudio: record("orphanedAudio", () => Promise.resolve({ orphaned: [], total_size_mb: 0 })),
    restoreAudio: record("restoreAudio", empty),
    deleteAudio: record("deleteAudio", () => Promise.resolve({})),
    audit: record("audit", () => Promise.resolve({ events: [], total: 0 })),
    auditEventTypes: record("auditEventTypes", () => Promise.resolve({ event_types: [] })),
    monitoring: record("monitoring", () => Promise.resolve({ monitoring: null })),
    clientIncidents: record("clientIncidents", () => Promise.resolve({ total: 0, items: [] })),
    incidentEventTypes: record("incidentEventTypes", () => Promise.resolve({ event_types: [] })),
    audioOverview: record("audioOverview", () => Promise.resolve({ funnel: [], losses: [] })),
    recoveryQueue: record("recoveryQueue", () => Promise.resolve({ items: [], summary: {} })),
    autoFinalizedCount: record("autoFinalizedCount", () => Promise.resolve({ total: 0 })),
    retryFinalize: record("retryFinalize", () => Promise.resolve({ chunks_recovered: 0, total_size_mb: 0 })),
    audioTrace: record("audioTrace", () => Promise.resolve({})),
    runHealth: record("runHealth", () => Promise.resolve({ overall_status: "ok", score: 100, suite: "smoke", checks: [] })),
    runUnitTests: record("runUnitTests", () => Promise.resolve({ tests: [], passed: 0, total: 0 })),
    createUser: record("createUser", () => Promise.resolve({ user: { id: 99 } })),
    uploadPicture: record("uploadPicture", () => Promise.resolve({ profile_picture_url: "/p.png" })),
    toggleUser: record("toggleUser", empty),
    deleteUser: record("deleteUser", empty),
    userDetails: record("userDetails", () => Promise.resolve({ user: { id: 1, email: "a@b.fr" } })),
    usageStats: record("usageStats", () => Promise.resolve({})),
    saveNotes: record("saveNotes", empty),
    setProvider: record("setProvider", empty),
    assignWords: record("assignWords", () => Promise.resolve({ updated_count: 1 })),
    organizations: record("organizations", () => Promise.resolve([])),
    startNotionSync: record("startNotionSync", () => Promise.resolve({})),
    notionRun: record("notionRun", empty),
    queueStatus: record("queueStatus", () => Promise.resolve({ queue_status: { size: 0 } })),
    systemHealth: record("systemHealth", () => Promise.resolve({ health: { status: "healthy", score: 100, issues: [] } })),
    clearQueue: record("clearQueue", empty),
    activeRecordings: record("activeRecordings", () => Promise.resolve({ active_recordings: [] })),
    forceStop: record("forceStop", empty),
    purgeStale: record("purgeStale", empty),
    staleSessions: record("staleSessions", () => Promise.resolve({ stale_sessions: [] })),
    deleteSession: record("deleteSession", empty),
    inFlightUploads: record("inFlightUploads", () => Promise.resolve({ sessions: [] })),
    purgeUpload: record("purgeUpload", empty),
  };
  const wrapped = { ...base } as Record<string, unknown>;
  for (const [name, answer] of Object.entries(overrides)) wrapped[name] = record(name, answer as (...args: unknown[]) => Promise<unknown>);
  return { service: wrapped as unknown as AdminService, calls, named: (name) => calls.filter((call) => call.name === name) };
}

export interface Shown {
  host: HTMLElement;
  router: ReturnType<typeof createMemoryRouter>;
  unmount(): void;
}

export async function showAt(element: ReactElement, path: string, routePath = "/admin"): Promise<Shown> {
  const host = document.createElement("div");
  document.body.append(host);
  const router = createMemoryRouter(
    [
      { path: routePath, element: <NotificationProvider>{element}</NotificationProvider> },
      { path: "*", element: <p>elsewhere</p> },
    ],
    { initialEntries: [path] },
  );
  const root: Root = createRoot(host);
  await act(async () => {
    root.render(<RouterProvider router={router} />);
    await Promise.resolve();
  });
  await settle();
  return {
    host,
    router,
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

export async function settle(rounds = 5): Promise<void> {
  for (let round = 0; round < rounds; round += 1) {
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
  }
}

// A value typed into a React field.
export function typeInto(field: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value")?.set?.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export function buttonNamed(root: ParentNode, name: string): HTMLButtonElement {
  const button = [...root.querySelectorAll("button")].find((candidate) => candidate.textContent.trim() === name || candidate.getAttribute("aria-label") === name);
  if (!button) throw new Error(`no button "${name}"`);
  return button;
}

export async function click(element: Element): Promise<void> {
  await act(async () => {
    (element as HTMLElement).click();
    await Promise.resolve();
  });
  await settle();
}

// Waits, a bounded number of rounds, for what a lazy part draws.
export async function waitUntil(test: () => boolean, rounds = 200): Promise<void> {
  for (let round = 0; round < rounds && !test(); round += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
  }
  if (!test()) throw new Error("never came");
}
