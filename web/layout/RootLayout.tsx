// The frame around every signed-in page. For now: the page, the rule that
// keeps a very narrow window on the recording page, and the session check.

import { useEffect } from "react";
import { Outlet } from "react-router";

import { verifyTokenValidity } from "../shell/backend";
import { useNarrowWindowRule } from "../shell/narrowWindow";
import { getSessionToken } from "../shell/session";

export default function RootLayout() {
  useNarrowWindowRule();
  // A held session is checked once the frame is drawn: a refused one signs
  // the user out and leaves for the sign-in page.
  useEffect(() => {
    if (getSessionToken()) void verifyTokenValidity();
  }, []);
  return <Outlet />;
}
