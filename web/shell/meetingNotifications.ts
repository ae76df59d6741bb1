// A system notification when the program detects a meeting, at most one per
// application every 5 s.

import { invoke, listen } from "../platform/bridge";
import { pageLogger } from "./pageLogger";
import { texts } from "./texts";

export const NOTIFICATION_GAP_MS = 5_000;

// Decides whether a notification for this key may be shown now.
export function createNotificationGate(now: () => number = Date.now) {
  const last = new Map<string, number>();
  return (key: string): boolean => {
    const at = now();
    const previous = last.get(key);
    if (previous !== undefined && at - previous < NOTIFICATION_GAP_MS) return false;
    last.set(key, at);
    return true;
  };
}

async function notificationsAllowed(): Promise<boolean> {
  const pagePermission = typeof Notification === "undefined" ? "default" : Notification.permission;
  if (pagePermission !== "default") return pagePermission === "granted";
  return (await invoke("plugin:notification|is_permission_granted")) === true;
}

async function askPermission(): Promise<void> {
  try {
    if (await notificationsAllowed()) return;
    const answer = await invoke("plugin:notification|request_permission");
    if (answer !== "granted") pageLogger.warn(texts.notificationPermissionRefused);
  } catch {
    pageLogger.warn("[notif] check/request permission failed");
  }
}

export async function installMeetingNotifications(gate = createNotificationGate()): Promise<void> {
  await askPermission();
  try {
    await listen("meeting-detected", ({ payload }) => {
      const name = typeof payload === "string" ? payload : "";
      if (!name || !gate(`meeting-detected:${name}`)) return;
      invoke("plugin:notification|notify", {
        options: { title: texts.meetingDetectedTitle, body: texts.meetingDetectedBody(name) },
      }).catch((error: unknown) => pageLogger.warn("[notif] affichage échoué", error));
    });
  } catch {
    pageLogger.warn('[notif] listen("meeting-detected") échec');
  }
}
