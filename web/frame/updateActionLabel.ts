// The update banner's action button text, from where the install stands.

import type { UpdateProgress } from "../shell/updates";
import { updateBannerTexts as texts } from "./texts";

export interface UpdateActionState {
  running: boolean;
  failed: boolean;
  progress: UpdateProgress | null;
  attempt: { attempt: number; total: number } | null;
}

export function updateActionLabel({ running, failed, progress, attempt }: UpdateActionState): string {
  if (!running) return failed ? texts.retry : texts.install;
  if (progress?.phase === "installing") return texts.installing;
  if (progress && progress.totalBytes !== null && progress.totalBytes > 0) return texts.downloadingPercent(Math.min(100, Math.round((progress.downloadedBytes / progress.totalBytes) * 100)));
  const retry = attempt && attempt.attempt >= 2 ? texts.attempt(attempt.attempt, attempt.total) : "";
  return texts.downloading + retry;
}
