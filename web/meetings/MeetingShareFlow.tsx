// Sharing one meeting, from its card or its detail: the share dialog with
// the account's contacts, every chosen id shared at once, then the
// confirmation.

import { useCallback, useEffect, useState } from "react";

import { shareService, useDataStore, type Meeting } from "../data";
import { useNotification } from "../shell/NotificationProvider";
import { useRouteContext } from "../shell/routeContext";
import { hasCompletedSummary, highestShareRole, isTranscriptVisible, transcriptStatusOf } from "./meetingDetailRules";
import { MeetingShareDialog, ShareValidation } from "./MeetingShareDialog";
import { detailTexts as T } from "./texts";

export interface MeetingShareFlowProps {
  meeting: Meeting;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function MeetingShareFlow({ meeting, open, onOpenChange }: MeetingShareFlowProps) {
  const notify = useNotification();
  // A narrow window has the dialog's short button labels.
  const { isMobile } = useRouteContext();
  const contacts = useDataStore((state) => state.contacts);
  const [shared, setShared] = useState(false);

  useEffect(() => {
    if (open) void useDataStore.getState().fetchContacts();
  }, [open]);

  const share = useCallback(
    async (shareIds: string[], grant: { role: "reader" | "editor"; includeTranscript: boolean }) => {
      try {
        await Promise.all(shareIds.map((shareId) => shareService.shareMeeting(meeting.id, shareId, grant.role, grant.includeTranscript)));
      } catch (failure) {
        notify.showErrorPopup(T.error, T.shareFailed);
        throw failure;
      }
      setShared(true);
      void useDataStore.getState().fetchContacts(true);
    },
    [meeting.id, notify],
  );

  return (
    <>
      <MeetingShareDialog
        open={open}
        onOpenChange={onOpenChange}
        meetingTitle={meeting.title || meeting.name || T.untitled}
        contacts={contacts}
        onShare={share}
        hasTranscript={isTranscriptVisible(meeting) && transcriptStatusOf(meeting) === "completed"}
        hasSummary={hasCompletedSummary(meeting)}
        maxRole={highestShareRole(meeting)}
        narrow={isMobile}
      />
      <ShareValidation show={shared} onComplete={() => setShared(false)} />
    </>
  );
}
