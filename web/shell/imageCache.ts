// Remote pictures (profile pictures, logos) kept on disk by the program's
// image cache, so that they show at once and offline: memory first, then
// the native cache, then the network, whose bytes are stored back in the
// background. Every cache keys on the address without its query: a
// version mark or a signature must not make a picture new.

import { invoke } from "../platform/bridge";

export const keyOf = (address: string): string => address.split("?")[0] ?? address;

export function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

function bytesOf(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export interface ImageCacheParts {
  send?: (address: string, init: RequestInit) => Promise<Response>;
  objectUrl?: (blob: Blob) => string;
}

export interface ImageCache {
  get(address: string): Promise<string>;
  preload(addresses: readonly string[]): Promise<void>;
}

export function createImageCache(parts: ImageCacheParts = {}): ImageCache {
  const send = parts.send ?? ((address, init) => fetch(address, init));
  const objectUrl = parts.objectUrl ?? ((blob) => URL.createObjectURL(blob));
  const made = new Map<string, string>();
  const loading = new Map<string, Promise<string>>();

  async function fromNative(key: string): Promise<string | null> {
    try {
      const record = await invoke("image_cache_get", { url: key });
      if (!record) return null;
      return objectUrl(new Blob([bytesOf(record.data)], { type: record.mime }));
    } catch {
      return null;
    }
  }

  async function load(address: string, key: string): Promise<string> {
    const cached = await fromNative(key);
    if (cached) return cached;
    const reply = await send(address, { credentials: "include" });
    if (!reply.ok) throw new Error(`fetch ${address} → HTTP ${reply.status}`);
    const mime = reply.headers.get("content-type") || "application/octet-stream";
    const bytes = new Uint8Array(await reply.arrayBuffer());
    queueMicrotask(() => {
      invoke("image_cache_put", { url: key, dataBase64: base64Of(bytes), mime }).catch(() => undefined);
    });
    return objectUrl(new Blob([bytes], { type: mime }));
  }

  async function get(address: string): Promise<string> {
    if (!address) return "";
    const key = keyOf(address);
    const known = made.get(key);
    if (known) return known;
    let pending = loading.get(key);
    if (!pending) {
      pending = load(address, key)
        .then((url) => {
          made.set(key, url);
          return url;
        })
        .finally(() => loading.delete(key));
      loading.set(key, pending);
    }
    return pending;
  }

  return {
    get,
    async preload(addresses) {
      await Promise.all(addresses.filter(Boolean).map((address) => get(address).catch(() => undefined)));
    },
  };
}

const pageCache = createImageCache();

export const getCachedImageUrl = (address: string): Promise<string> => pageCache.get(address);
export const preloadImages = (addresses: readonly string[]): Promise<void> => pageCache.preload(addresses);
