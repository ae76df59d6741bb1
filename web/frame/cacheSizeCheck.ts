// The offline cache's size check: above 500 MiB the transcripts and
// summaries of meetings older than 60 days are dropped from the store.

import { frameTexts as texts } from "./texts";

export const CACHE_LIMIT_BYTES = 524_288_000;
export const CACHE_CHECK_DELAY_MS = 3_000;
export const EVICT_AFTER_DAYS = 60;

export interface CacheCheckParts {
  size(): Promise<number>;
  evict(days: number): number;
  log: { debug(message: string): void; info(message: string): void; warn(message: string, error?: unknown): void };
}

const megabytes = (bytes: number): string => (bytes / (1024 * 1024)).toFixed(1);

export async function checkCacheSize(parts: CacheCheckParts): Promise<void> {
  try {
    const bytes = await parts.size();
    if (bytes > CACHE_LIMIT_BYTES) {
      const count = parts.evict(EVICT_AFTER_DAYS);
      parts.log.info(texts.cache.purged(megabytes(bytes), count));
    } else {
      parts.log.debug(texts.cache.size(megabytes(bytes)));
    }
  } catch (error) {
    parts.log.warn(texts.cache.failed, error);
  }
}
