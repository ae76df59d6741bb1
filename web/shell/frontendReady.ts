// Tells the program, once per page, that the interface is drawn: its
// start-up watchdog stays quiet from then on, and a close of the main window
// during a recording is handed to the page. The sign-in page counts as
// drawn as much as the signed-in frame.

import { hasDesktopBridge, invoke } from "../platform/bridge";

let reported = false;

export function reportFrontendReady(): void {
  if (reported || !hasDesktopBridge()) return;
  reported = true;
  invoke("notify_frontend_ready").catch(() => undefined);
}
