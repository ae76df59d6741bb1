// What the meeting detail does differently when it is opened from "Mes
// partages": no summary is asked for or saved from here, nothing is shared
// from here, and a shared meeting is edited only with the rights to.

import type { Meeting } from "../data";
import { mayEdit, type MeetingDetailViewRules } from "../meetings";
import { sharesTexts as T } from "./texts";

export type SharesDetailAction = "generate" | "saveSummary" | "share" | "editTranscript";

export interface Popup {
  kind: "info" | "refused";
  title: string;
  text: string;
}

const refused: Popup = { kind: "refused", title: T.accessDenied, text: T.noEditRights };

// The pop-up an action of the detail gives from this view, or null when the
// action goes on as anywhere else.
export function sharesDetailPopup(action: SharesDetailAction, meeting: Meeting): Popup | null {
  switch (action) {
    case "generate":
      return { kind: "info", title: T.info, text: T.noGenerationHere };
    case "share":
      return { kind: "info", title: T.info, text: T.noShareHere };
    case "saveSummary":
      return mayEdit(meeting) ? { kind: "info", title: T.info, text: T.summaryEditSoon } : refused;
    case "editTranscript":
      return mayEdit(meeting) ? null : refused;
  }
}

export interface SharesDetailHooks {
  showInfo: (title: string, text: string) => void;
  showError: (title: string, text: string) => void;
  renamed: (meetingId: string, title: string) => void;
  // The user's own meeting deleted from here.
  deleted: (meetingId: string) => void;
}

export function sharesDetailRules(meeting: Meeting, hooks: SharesDetailHooks): MeetingDetailViewRules {
  const show = (action: SharesDetailAction) => {
    const popup = sharesDetailPopup(action, meeting);
    if (popup === null) return true;
    if (popup.kind === "info") hooks.showInfo(popup.title, popup.text);
    else hooks.showError(popup.title, popup.text);
    return false;
  };
  return {
    generate: () => show("generate"),
    saveSummary: () => show("saveSummary"),
    share: () => show("share"),
    mayEdit: () => show("editTranscript"),
    renamed: (title) => hooks.renamed(meeting.id, title),
    renameFailed: () => hooks.showError(T.error, T.titleFailed),
    loadFailedText: T.transcriptLoadFailed,
    saveFailedText: T.transcriptSaveFailed,
    // "Supprimer" shows for every meeting here; only the owner's goes.
    deletion: {
      offered: () => true,
      refusal: (shown) => (shown.is_shared === true ? { title: T.accessDenied, text: T.ownerOnlyDelete } : null),
      failedText: T.meetingDeleteFailed,
      deleted: hooks.deleted,
    },
  };
}
