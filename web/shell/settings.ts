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
  // The back office's administrators: e-mail addresses, separated by commas
  // (blanks around them and capitals do not count).
  administratorEmails: "",
} as const;

// The administrator list as addresses: trimmed, lower-cased, empty entries left out.
export function administratorList(text: string): string[] {
  return text
    .split(",")
    .map((entry) => entry.trim().toLowerCase())
    .filter((entry) => entry !== "");
}
