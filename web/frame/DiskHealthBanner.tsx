// The disk's write errors during a recording, in the notice stack: the
// counters are read when a recording starts and every 10 s while it runs.

import { useEffect, useState } from "react";

import { invoke } from "../platform/bridge";
import { isDesktopShell, NoticeBanner, useRecordingUiStore } from "../recording";
import { diskWriteErrors } from "./desktopNoticeRules";
import { desktopNoticeTexts as texts } from "./texts";

export const HEALTH_READ_MS = 10_000;

function WarningIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      <path d="M12 3 2 21h20L12 3z" fill="none" stroke="currentColor" strokeWidth="2" strokeLinejoin="round" />
      <path d="M12 10v5M12 18v.5" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export default function DiskHealthBanner() {
  const active = useRecordingUiStore((state) => state.isActive);
  const [errors, setErrors] = useState(0);

  useEffect(() => {
    if (!active || !isDesktopShell()) return undefined;
    let current = true;
    // A slow reply that comes after a later one's is dropped.
    let sent = 0;
    let shown = 0;
    const read = () => {
      const serial = ++sent;
      invoke("get_recording_health_counters").then(
        (counters) => {
          if (!current || serial < shown) return;
          shown = serial;
          setErrors(diskWriteErrors(counters));
        },
        () => undefined,
      );
    };
    read();
    const timer = setInterval(read, HEALTH_READ_MS);
    return () => {
      current = false;
      clearInterval(timer);
      // The next recording starts from no errors.
      setErrors(0);
    };
  }, [active]);

  if (!active || errors <= 0) return null;
  return (
    <NoticeBanner variant="error" role="alert" icon={<WarningIcon />}>
      {texts.disk(errors)}
    </NoticeBanner>
  );
}
