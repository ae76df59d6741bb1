// The address to show for a picture the backend names: absolute as it is,
// or a path joined to the backend's base URL, with a version mark that
// defeats the web view's stale copies. One mark per picture for the page's
// life, until the picture changes (bustProfilePictureCache).
//
// A picture is shown only from the backend's or the maker's sites, from the
// page's own files, or as the page's own blob: or data:image/ address: a
// picture on any other host would tell that host who opened what, and when.

import { API_BASE_URL } from "./backend";
import { keyOf } from "./imageCache";
import { settings } from "./settings";

// The backend's and the maker's (its site and its connection service).
const PICTURE_ORIGINS = new Set([settings.backendBaseUrl, settings.publicWebOrigin, settings.connectBaseUrl].map((address) => new URL(address).origin));
const PAGE_ADDRESS = (): string => globalThis.location?.href ?? "vantrel-app://localhost/";

// Whether an <img src> of this address stays with the program's own sites.
export function isOwnPictureAddress(address: string): boolean {
  const text = address.trim();
  if (/^(blob:|data:image\/)/i.test(text)) return true;
  let url: URL;
  try {
    url = new URL(text, PAGE_ADDRESS());
  } catch {
    return false;
  }
  // A path of the page's own files (the page's origin may be a custom scheme,
  // whose URL origin reads "null").
  const page = new URL(PAGE_ADDRESS());
  if (url.protocol === page.protocol && url.host === page.host) return true;
  return (url.protocol === "https:" || url.protocol === "http:") && PICTURE_ORIGINS.has(url.origin);
}

// The address when a picture may be shown from it, else null.
export const ownPicture = (address: string | null | undefined): string | null => (address && isOwnPictureAddress(address) ? address : null);

const shown = new Map<string, { finalUrl: string; version: number }>();

export function formatImageUrl(address: string | null | undefined, now: () => number = Date.now): string | null {
  if (!address) return null;
  const key = keyOf(address);
  const known = shown.get(key);
  if (known) return known.finalUrl;
  const absolute = /^https?:\/\//.test(key) ? key : `${API_BASE_URL.replace(/\/+$/, "")}/${key.replace(/^\/+/, "")}`;
  if (!ownPicture(absolute)) return null;
  const version = now();
  const finalUrl = `${absolute}?v=${String(version)}`;
  shown.set(key, { finalUrl, version });
  return finalUrl;
}

export function bustProfilePictureCache(address?: string): void {
  if (address) shown.delete(keyOf(address));
  else shown.clear();
}
