// The offer of a newer version, above the page: checked 5 s after mount and
// then every 6 hours; its action installs the update and restarts the
// program. Only inside the desktop program.

import { useCallback, useEffect, useState } from "react";

import { NoticeBanner, NoticeBannerAction, isDesktopShell } from "../recording";
import { pageLogger } from "../shell/pageLogger";
import { checkForUpdates, formatUpdaterErrorMessage, installAndRelaunch, UpdaterError, type UpdateOffer } from "../shell/updates";
import { updateBannerTexts as texts } from "./texts";
import "./updateBanner.css";
import { updateActionLabel, type UpdateActionState } from "./updateActionLabel";

export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;
const WIDE_SCREEN = "(min-width: 900px)";

function useWideScreen(): boolean {
  const query = () => (typeof window.matchMedia === "function" ? window.matchMedia(WIDE_SCREEN) : null);
  const [wide, setWide] = useState(() => query()?.matches ?? true);
  useEffect(() => {
    const list = query();
    if (!list) return;
    const changed = () => setWide(list.matches);
    list.addEventListener("change", changed);
    changed();
    return () => list.removeEventListener("change", changed);
  }, []);
  return wide;
}

function firstLine(text: string | undefined): string {
  return (
    (text ?? "")
      .split(/\r?\n/)
      .map((line) => line.trim())
      .find((line) => line !== "") ?? ""
  );
}

export default function UpdateBanner() {
  const desktop = isDesktopShell();
  const wide = useWideScreen();
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [action, setAction] = useState<UpdateActionState>({ running: false, failed: false, progress: null, attempt: null });
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    const check = () => {
      void checkForUpdates().then((answer) => {
        if (!live || !answer.available) return;
        setOffer(answer);
        setDismissed(false);
      });
    };
    let interval: number | undefined;
    const first = window.setTimeout(() => {
      check();
      interval = window.setInterval(check, CHECK_INTERVAL_MS);
    }, FIRST_CHECK_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(first);
      window.clearInterval(interval);
    };
  }, [desktop]);

  const install = useCallback(() => {
    setError(null);
    setAction({ running: true, failed: false, progress: null, attempt: null });
    installAndRelaunch(
      (attempt, total) => setAction((state) => ({ ...state, progress: null, attempt: { attempt, total } })),
      (progress) => setAction((state) => ({ ...state, progress })),
    )
      .then(() => setAction({ running: false, failed: false, progress: null, attempt: null }))
      .catch((reason: unknown) => {
        pageLogger.error(texts.failedLog, reason);
        setError(reason instanceof UpdaterError ? reason.message || texts.failed : formatUpdaterErrorMessage(reason));
        setAction({ running: false, failed: true, progress: null, attempt: null });
      });
  }, []);

  if (!desktop || !offer?.available || dismissed) return null;
  const notes = wide ? firstLine(offer.notes) : "";
  return (
    <NoticeBanner
      variant="action"
      action={
        <span className="update-banner__action">
          {error ? (
            <span className="update-banner__error" role="alert">
              {error}
            </span>
          ) : null}
          <NoticeBannerAction disabled={action.running} onClick={install}>
            {updateActionLabel(action)}
          </NoticeBannerAction>
        </span>
      }
      onDismiss={action.running ? undefined : () => setDismissed(true)}
      dismissLabel={texts.later}
    >
      {texts.available(offer.version ?? "")}
      {notes ? texts.notesSeparator + notes : null}
    </NoticeBanner>
  );
}
