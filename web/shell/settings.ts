// The web interface's built-in settings: where the backend, the connection
// service and the maker's site live. The program's own build names the same
// origins (a unit test holds the two together).

export const settings = {
  // The backend's base URL (same origin as the native client's default).
  backendBaseUrl: "https://api.vantrel.app",
  // The maker's connection service.
  connectBaseUrl: "https://connect.vantrel.app",
  // The maker's site: the public web origin of relative picture addresses.
  publicWebOrigin: "https://vantrel.app",
  // Where the maker offers the program for download (the update texts name it).
  downloadPageUrl: "https://vantrel.app",
  // The back office's administrators are in the page's own settings file
  // (ADMINISTRATOR_SETTINGS, read by readAdministratorEmails), so that one
  // build can be handed a list without a change of its code.
} as const;

// The page's settings file, served by the program beside its code: its
// "administratorEmails" member is the administrator list, e-mail addresses
// separated by commas (blanks around them and capitals do not count). The
// shipped file holds an empty list.
export const ADMINISTRATOR_SETTINGS = "/settings.json";

let administratorEmails: Promise<string> | null = null;

// The administrator list's text, read once for the page's life; "" when the
// file is missing or unreadable (then nobody is an administrator).
export function readAdministratorEmails(read: (path: string) => Promise<Response> = (path) => fetch(path)): Promise<string> {
  administratorEmails ??= read(ADMINISTRATOR_SETTINGS)
    .then(async (reply) => {
      if (!reply.ok) return "";
      const value = ((await reply.json()) as { administratorEmails?: unknown } | null)?.administratorEmails;
      return typeof value === "string" ? value : "";
    })
    .catch(() => "");
  return administratorEmails;
}

// Forgets the list read (the unit tests read it again).
export function forgetAdministratorEmails(): void {
  administratorEmails = null;
}

// The administrator list as addresses: trimmed, lower-cased, empty entries left out.
export function administratorList(text: string): string[] {
  return text
    .split(",")
    .map((entry) => entry.trim().toLowerCase())
    .filter((entry) => entry !== "");
}
