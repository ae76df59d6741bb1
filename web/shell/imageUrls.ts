// The address to show for a picture the backend names: absolute as it is,
// or a path joined to the backend's base URL, with a version mark that
// defeats the web view's stale copies. One mark per picture for the page's
// life, until the picture changes (bustProfilePictureCache).

import { API_BASE_URL } from "./backend";
import { keyOf } from "./imageCache";

const shown = new Map<string, { finalUrl: string; version: number }>();

export function formatImageUrl(address: string | null | undefined, now: () => number = Date.now): string | null {
  if (!address) return null;
  const key = keyOf(address);
  const known = shown.get(key);
  if (known) return known.finalUrl;
  const absolute = /^https?:\/\//.test(key) ? key : `${API_BASE_URL.replace(/\/+$/, "")}/${key.replace(/^\/+/, "")}`;
  const version = now();
  const finalUrl = `${absolute}?v=${String(version)}`;
  shown.set(key, { finalUrl, version });
  return finalUrl;
}

export function bustProfilePictureCache(address?: string): void {
  if (address) shown.delete(keyOf(address));
  else shown.clear();
}
