// The frame around every signed-in page. For now: the page, the rule that
// keeps a very narrow window on the recording page, the session check, the
// server events, and the recording's synchronisation with the program.

import { lazy, Suspense, useEffect } from "react";
import { Outlet } from "react-router";

import { loadRecordingSync, loadRecordingUiOverlays, type AutoSynthesisPopups } from "../recording";

import { verifyTokenValidity } from "../shell/backend";
import { useNarrowWindowRule } from "../shell/narrowWindow";
import { getSessionToken } from "../shell/session";
import { showToast } from "../shell/toasts";
import { useServerEvents } from "../shell/useServerEvents";

const RecordingSync = lazy(loadRecordingSync);
const RecordingUiOverlays = lazy(loadRecordingUiOverlays);

// The automatic summary's pop-ups.
const summaryPopups: AutoSynthesisPopups = {
  showSuccessPopup: (title, text) => void showToast("success", title, text),
  showErrorPopup: (title, text) => void showToast("error", title, text),
};

// Each server event, handed to the page's parts as a window event.
const SERVER_EVENT = "vantrel:server-event";

export default function RootLayout() {
  useNarrowWindowRule();
  // A held session is checked once the frame is drawn: a refused one signs
  // the user out and leaves for the sign-in page.
  useEffect(() => {
    if (getSessionToken()) void verifyTokenValidity();
  }, []);
  useServerEvents((event) => window.dispatchEvent(new CustomEvent(SERVER_EVENT, { detail: event })));
  return (
    <>
      <Suspense fallback={null}>
        <RecordingSync popups={getSessionToken() ? summaryPopups : null} />
      </Suspense>
      <Outlet />
      <Suspense fallback={null}>
        <RecordingUiOverlays />
      </Suspense>
    </>
  );
}
