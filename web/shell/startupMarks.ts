// The boot's four start-up marks, in this order; the program keeps them for
// get_startup_profile. A failure is ignored.

import { invoke } from "../platform/bridge";

export const STARTUP_MARKS = ["frontend_bootstrap_start", "token_cache_primed", "react_render_start", "react_first_paint"] as const;

export type StartupMarkLabel = (typeof STARTUP_MARKS)[number];

export function startupMark(label: StartupMarkLabel): void {
  try {
    invoke("startup_mark", { label }).catch(() => undefined);
  } catch {
    // no program, no marks
  }
}
