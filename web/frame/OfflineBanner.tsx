// The warning shown while the backend cannot be reached, with how many
// meetings can still be read from the page's own store.

import { useDataStore } from "../data";
import { NoticeBanner } from "../recording";
import { useOnlineStatus } from "../shell/onlineStatus";
import { noticeTexts as texts } from "./texts";

const hasText = (text: unknown) => typeof text === "string" && text.length > 0;

export default function OfflineBanner() {
  const online = useOnlineStatus();
  const readable = useDataStore((state) => state.meetings.filter((meeting) => hasText(meeting.summary_text) || hasText(meeting.transcript_text)).length);
  if (online) return null;
  return (
    <NoticeBanner variant="warning" icon={<CloudOffIcon />}>
      {texts.offline}
      {readable > 0 ? <span className="notice-pill">{texts.offlineReadable(readable)}</span> : null}
    </NoticeBanner>
  );
}

function CloudOffIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <path d="M2 2l20 20" />
      <path d="M5.8 5.8A7 7 0 0 0 7 19h10a4 4 0 0 0 1.6-.3" />
      <path d="M21.5 15.5A4.5 4.5 0 0 0 17.5 9h-1.3A7 7 0 0 0 10 5.1" />
    </svg>
  );
}
