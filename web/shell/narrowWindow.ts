// A window 220 px wide or less shows only the recording page: 100 ms after
// each change of path, and at each resize, a narrow window elsewhere goes
// back to "/".

import { useEffect } from "react";
import { useLocation, useNavigate } from "react-router";

export const NARROW_WINDOW_PX = 220;
export const NARROW_CHECK_DELAY_MS = 100;

export function isTooNarrowFor(path: string, width: number): boolean {
  return width <= NARROW_WINDOW_PX && path !== "/";
}

export function useNarrowWindowRule(): void {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    const check = () => {
      if (isTooNarrowFor(window.location.pathname, window.innerWidth)) {
        void navigate("/", { replace: true });
      }
    };
    const timer = window.setTimeout(check, NARROW_CHECK_DELAY_MS);
    window.addEventListener("resize", check);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("resize", check);
    };
  }, [pathname, navigate]);
}
