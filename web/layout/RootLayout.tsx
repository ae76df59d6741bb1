// The frame around every signed-in page. For now: the page, the rule that
// keeps a very narrow window on the recording page, the session check, and
// the server events.

import { useEffect } from "react";
import { Outlet } from "react-router";

import { verifyTokenValidity } from "../shell/backend";
import { useNarrowWindowRule } from "../shell/narrowWindow";
import { getSessionToken } from "../shell/session";
import { useServerEvents } from "../shell/useServerEvents";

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
  return <Outlet />;
}
