// The frame around every signed-in page. For now: the page and the rule
// that keeps a very narrow window on the recording page.

import { Outlet } from "react-router";

import { useNarrowWindowRule } from "../shell/narrowWindow";

export default function RootLayout() {
  useNarrowWindowRule();
  return <Outlet />;
}
