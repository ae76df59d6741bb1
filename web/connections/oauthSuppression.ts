// How many shown pages poll for pending connections themselves: while one
// does, the page-wide finalisation waits. Never below 0.

let suppressions = 0;
const listeners = new Set<() => void>();

export function suppressGlobalOAuthPolling(on: boolean): void {
  suppressions = Math.max(0, suppressions + (on ? 1 : -1));
  for (const listener of listeners) listener();
}

export const oauthPollingSuppressed = (): boolean => suppressions > 0;

export function onOAuthSuppressionChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
