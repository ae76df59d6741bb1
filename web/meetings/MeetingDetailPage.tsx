// "/meetings/{id}": the meetings page with the meeting's detail over it.
// Only a meeting the store holds (own or shared) opens; closing goes back
// to "/meetings".

import { useEffect, useMemo, useRef } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router";

import { useDataStore, type Meeting } from "../data";
import { MeetingDetailHost } from "./MeetingDetailHost";
import type { DetailTab } from "./meetingDetailRules";
import MeetingsPage from "./MeetingsPage";

export function useHeldMeeting(meetingId: string | undefined): Meeting | null {
  const own = useDataStore((state) => (meetingId ? state.meetings.find((meeting) => meeting.id === meetingId) : undefined));
  const shared = useDataStore((state) => (meetingId ? state.sharedMeetings.find((meeting) => meeting.id === meetingId) : undefined));
  const asked = useRef<string | null>(null);
  const found = own !== undefined || shared !== undefined;
  useEffect(() => {
    if (!meetingId || found || asked.current === meetingId) return;
    asked.current = meetingId;
    const store = useDataStore.getState();
    void Promise.all([store.fetchMeetings(), store.fetchSharedMeetings()]);
  }, [found, meetingId]);
  return useMemo(() => own ?? (shared ? { ...shared, is_shared: true } : null), [own, shared]);
}

export default function MeetingDetailPage() {
  const { meetingId } = useParams();
  const [search] = useSearchParams();
  const navigate = useNavigate();
  const held = useHeldMeeting(meetingId);
  const tab = search.get("tab");
  const requested: DetailTab | null = tab === "summary" || tab === "transcription" ? tab : null;
  return (
    <>
      <MeetingsPage />
      {held ? (
        // Keyed by the meeting: the detail keeps its own copy while open.
        <MeetingDetailHost
          key={held.id}
          meeting={held}
          requestedTab={requested}
          onClosed={() => void navigate("/meetings")}
          onReplaced={(real) => void navigate(`/meetings/${encodeURIComponent(real.id)}`, { replace: true })}
        />
      ) : null}
    </>
  );
}
