// What the page clears when it loads: the legacy debug list always, an
// oversized legacy data store always, and the cached data of an earlier
// desktop session at the first load of each session.

export const SESSION_FLAG = "vantrel_app_session";
export const DATA_STORE_KEY = "vantrel-data-store";
export const DATA_STORE_LIMIT_BYTES = 2 * 1024 * 1024;

function quietly(step: () => void): void {
  try {
    step();
  } catch {
    // A storage that refuses is left as it is.
  }
}

export function clearLegacyDebugList(local: Storage = localStorage): void {
  quietly(() => local.removeItem("__vantrel_debug_errors"));
}

// Removes "vantrel-data-store" when its text is over 2 MiB of UTF-8; when
// the storage itself throws, clears it all.
export function guardDataStoreSize(local: Storage = localStorage): void {
  try {
    const text = local.getItem(DATA_STORE_KEY);
    if (text !== null && new TextEncoder().encode(text).length > DATA_STORE_LIMIT_BYTES) {
      local.removeItem(DATA_STORE_KEY);
    }
  } catch {
    quietly(() => local.clear());
  }
}

export function resetSessionOnFirstLoad(local: Storage = localStorage, session: Storage = sessionStorage): void {
  let first = true;
  quietly(() => {
    first = session.getItem(SESSION_FLAG) === null;
  });
  if (!first) return;
  quietly(() => local.removeItem("meeting-transcriber-meetings-cache"));
  quietly(() => local.removeItem(DATA_STORE_KEY));
  quietly(() => session.removeItem("auto_start_recording"));
  quietly(() => session.removeItem("auto_start_recording_compact"));
  quietly(() => session.setItem(SESSION_FLAG, "1"));
}
