// An assignment sent from an actions tab to chosen accounts: busy while it
// runs; on success its text in a popup, the form emptied and every account
// read again; on refusal the refusal's text (or the fallback) in an error
// popup.

import { useState } from "react";

import { useNotification } from "../../shell/NotificationProvider";
import { pageLogger } from "../../shell/pageLogger";
import { shellTexts } from "../common/texts";
import { refusalText } from "./users";
import type { UsersList } from "./useUsersList";

export function useAssignment(list: UsersList, log: string, refused: string) {
  const notify = useNotification();
  const [busy, setBusy] = useState(false);
  const send = async (assign: () => Promise<string>, empty: () => void) => {
    setBusy(true);
    try {
      notify.showSuccessPopup(shellTexts.success, await assign());
      empty();
      await list.loadAll();
    } catch (error) {
      pageLogger.error(log, error);
      notify.showErrorPopup(shellTexts.error, refusalText(error, refused, "message-first"));
    } finally {
      setBusy(false);
    }
  };
  return { busy, send };
}
