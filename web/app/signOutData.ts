// The sign-out empties the client data store: the shell cannot reach the
// store, so the composition root hands it this reset. The store is loaded
// on demand; its own record is read back first (a reset before that would be
// undone by it), and the reset resolves once the emptied record is written,
// so that the next page, whoever signs in, opens on empty lists.

import { setSignOutDataReset } from "../shell/signOut";

export async function resetDataStoreOnSignOut(): Promise<void> {
  const { useDataStore } = await import("../data/useDataStore");
  if (!useDataStore.persist.hasHydrated()) {
    await new Promise<void>((resolve) => {
      const stop = useDataStore.persist.onFinishHydration(() => {
        stop();
        resolve();
      });
      if (useDataStore.persist.hasHydrated()) {
        stop();
        resolve();
      }
    });
  }
  useDataStore.getState().reset();
  await useDataStore.persisted();
}

export function wireSignOutDataReset(): void {
  setSignOutDataReset(resetDataStoreOnSignOut);
}
