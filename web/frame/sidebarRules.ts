// What the sidebar shows, decided apart from its drawing: the entries, the
// entry the path makes current, the counts' labels and who sees the back
// office.

import { administratorList } from "../shell/settings";
import { frameTexts } from "./texts";

export type EntryId = "dashboard" | "meetings" | "dossiers" | "shares" | "dictionary" | "connections" | "templates" | "profile" | "settings" | "admin";

export interface NavEntry {
  id: EntryId;
  label: string;
  route: string;
  // The element the welcome tour points at.
  tourAnchor?: "record" | "meetings";
}

const labels = frameTexts.sidebar.entries;

export const NAV_ENTRIES: readonly NavEntry[] = [
  { id: "dashboard", label: labels.dashboard, route: "/", tourAnchor: "record" },
  { id: "meetings", label: labels.meetings, route: "/meetings", tourAnchor: "meetings" },
  { id: "dossiers", label: labels.dossiers, route: "/dossiers" },
  { id: "shares", label: labels.shares, route: "/shares" },
  { id: "dictionary", label: labels.dictionary, route: "/dictionary" },
  { id: "connections", label: labels.connections, route: "/connections" },
];

const SAME_NAME: readonly EntryId[] = ["templates", "shares", "dictionary", "connections", "profile", "settings"];

export function currentEntry(path: string): EntryId {
  if (path === "/" || path === "/record") return "dashboard";
  if (path.startsWith("/meetings")) return "meetings";
  if (path === "/dossiers" || path.startsWith("/dossiers/")) return "dossiers";
  const same = SAME_NAME.find((id) => path === `/${id}`);
  if (same) return same;
  if (path.startsWith("/admin")) return "admin";
  return "dashboard";
}

// A count as the marks show it.
export const countLabel = (n: number): string => (n > 99 ? "99+" : String(n));

export function isAdministrator(email: string | null | undefined, listText: string): boolean {
  if (!email) return false;
  return administratorList(listText).includes(email.toLowerCase());
}

// The name under the avatar: the profile's full name, else the session's
// name, else the part of the user name before "@".
export function displayName(profileName: string | null | undefined, name: string | null | undefined, username: string | null | undefined): string {
  if (profileName) return profileName;
  if (name) return name;
  return (username ?? "").split("@")[0] ?? "";
}

// Some connected application's token has expired. The service's reply is
// read as it comes: only `connected` and `expired` both exactly true count.
export const hasExpiredConnection = (entries: readonly { connected?: unknown; expired?: unknown }[]): boolean => entries.some((entry) => entry.connected === true && entry.expired === true);
