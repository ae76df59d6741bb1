// The microphone's errors as the program reports them, in the notice stack.

import { useEffect, useRef, useState } from "react";

import { isDesktopShell, NoticeBanner, onMicDeviceError } from "../recording";
import { pendingSubscription } from "../ui/pendingSubscription";
import { micNoticeText, noticeOf, RECOVERABLE_SHOWN_MS, type MicNotice } from "./micErrorNotice";
import { frameTexts } from "./texts";

export default function MicErrorBanner() {
  const [notice, setNotice] = useState<MicNotice | null>(null);
  const serial = useRef(0);

  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    return pendingSubscription(
      onMicDeviceError((event) => {
        serial.current += 1;
        setNotice(noticeOf(event, serial.current, Date.now()));
      }),
    );
  }, []);

  useEffect(() => {
    if (!notice?.recoverable) return undefined;
    const shown = notice.serial;
    const timer = setTimeout(() => setNotice((now) => (now?.serial === shown ? null : now)), RECOVERABLE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  if (!notice) return null;
  return (
    <NoticeBanner dot variant={notice.recoverable ? "warning" : "error"} role={notice.recoverable ? "status" : "alert"} onDismiss={() => setNotice(null)} dismissLabel={frameTexts.micError.dismiss}>
      {micNoticeText(notice.message)}
    </NoticeBanner>
  );
}
