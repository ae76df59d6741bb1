// The logos the documents carry: fetched once per address and kept 30
// minutes. A logo that cannot be loaded is left out (null).

import { pageLogger } from "../../shell/pageLogger";
import { settings } from "../../shell/settings";
import { texts } from "./texts";

export interface ExportLogo {
  data: Uint8Array;
  format: "PNG" | "JPEG";
  width: number;
  height: number;
}

const KEEP_MS = 30 * 60 * 1000;
const cache = new Map<string, { at: number; logo: Promise<ExportLogo | null> }>();

export function forgetExportLogos(): void {
  cache.clear();
}

// The image's natural size in pixels, or null when it cannot be read.
async function naturalSize(data: Uint8Array, type: string): Promise<{ width: number; height: number } | null> {
  if (typeof createImageBitmap !== "function") return null;
  try {
    const bitmap = await createImageBitmap(new Blob([data as BlobPart], { type }));
    const size = { width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return size.width > 0 && size.height > 0 ? size : null;
  } catch {
    return null;
  }
}

function fromDataUrl(address: string): { data: Uint8Array; png: boolean } | null {
  const match = /^data:([^;,]*)(;base64)?,(.*)$/s.exec(address);
  if (!match) return null;
  const body = match[3] ?? "";
  const binary = match[2] ? atob(body) : decodeURIComponent(body);
  return { data: Uint8Array.from(binary, (c) => c.charCodeAt(0)), png: (match[1] ?? "").includes("image/png") };
}

// An address made absolute against a base ("/" joined once).
export function absoluteAddress(address: string, base: string): string {
  if (/^https?:\/\//i.test(address)) return address;
  return `${base.replace(/\/+$/, "")}/${address.replace(/^\/+/, "")}`;
}

async function load(address: string, base: string): Promise<ExportLogo | null> {
  if (address.startsWith("data:")) {
    const inline = fromDataUrl(address);
    if (!inline) return null;
    const type = inline.png ? "image/png" : "image/jpeg";
    const size = (await naturalSize(inline.data, type)) ?? { width: 100, height: 50 };
    return { data: inline.data, format: inline.png ? "PNG" : "JPEG", ...size };
  }
  try {
    const answer = await fetch(absoluteAddress(address, base), {
      credentials: "omit",
      signal: AbortSignal.timeout(5000),
    });
    if (!answer.ok) {
      pageLogger.warn(texts.logoFailed, answer.status);
      return null;
    }
    const type = answer.headers.get("content-type") ?? "";
    const png = /png/i.test(type);
    const data = new Uint8Array(await answer.arrayBuffer());
    const size = (await naturalSize(data, png ? "image/png" : "image/jpeg")) ?? { width: 200, height: 60 };
    return { data, format: png ? "PNG" : "JPEG", ...size };
  } catch (error) {
    pageLogger.warn(texts.logoError, error);
    return null;
  }
}

// The template layouts' logo: relative addresses are the backend's.
export function loadExportLogo(address: string | undefined, base: string = settings.backendBaseUrl): Promise<ExportLogo | null> {
  if (!address) return Promise.resolve(null);
  const key = `${base}\n${address}`;
  const kept = cache.get(key);
  if (kept && Date.now() - kept.at < KEEP_MS) return kept.logo;
  const logo = load(address, base);
  cache.set(key, { at: Date.now(), logo });
  return logo;
}
