// Reminders of the user's upcoming meetings, as system notifications:
// the meetings of the next 35 minutes are read 5 s after sign-in, then
// every 30 minutes and on a focus at least 5 minutes after the last read;
// each is announced at its start. A click on a reminder (once the program
// delivers one) prepares the recording page's automatic start.

import { useEffect } from "react";
import { useNavigate } from "react-router";

import { invoke, listen } from "../platform/bridge";
import { isDesktopShell, pendingAutoStartService } from "../recording";
import { pageLogger } from "../shell/pageLogger";
import { formatHourMinute } from "../ui/format";
import { pendingSubscription } from "../ui/pendingSubscription";
import { upcomingTexts as texts } from "./texts";
import { createUpcomingScheduler, fetchFailureKind, UPCOMING, type UpcomingEvent } from "./upcomingMeetings";
import { fetchUpcomingMeetings } from "./upcomingMeetingsService";

// Every line goes out as a warning, so that it reaches the log file.
const log = (line: string) => pageLogger.warn(line);
const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error));

async function permissionGranted(): Promise<boolean> {
  try {
    const granted = (await invoke("plugin:notification|is_permission_granted")) === true;
    log(texts.log.permission(granted));
    if (granted) return true;
    const answer = await invoke("plugin:notification|request_permission");
    log(texts.log.afterRequest(answer));
    return answer === "granted";
  } catch {
    log(texts.log.permissionFailed);
    return false;
  }
}

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export default function UpcomingMeetingNotifications({ signedIn }: { signedIn: boolean }) {
  const navigate = useNavigate();

  useEffect(() => {
    if (!signedIn) {
      log(texts.log.disabled);
      return undefined;
    }
    if (!isDesktopShell()) {
      log(texts.log.notDesktop);
      return undefined;
    }
    log(texts.log.started);
    let stopped = false;
    const scheduler = createUpcomingScheduler({
      now: Date.now,
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      storage: storage(),
      send: (title, body) => invoke("plugin:notification|notify", { options: { title, body } }),
      formatTime: formatHourMinute,
      log,
    });

    // Counted from the start: a focus before the first read does not read twice.
    let lastPoll = Date.now();
    const poll = async (force: boolean) => {
      if (stopped) return;
      if (!(await permissionGranted())) {
        log(texts.log.denied);
        return;
      }
      let events: UpcomingEvent[];
      try {
        events = await fetchUpcomingMeetings(UPCOMING.lookAheadMinutes, force);
      } catch (error) {
        const kind = fetchFailureKind(error);
        if (kind === "refused") {
          log(texts.log.fetchRefused);
          return;
        }
        if (kind === "other") log(texts.log.fetchFailed(errorText(error)));
        events = [];
      }
      log(texts.log.polled(events.length));
      if (!stopped) scheduler.handle(events);
    };
    const timedPoll = (force: boolean) => {
      lastPoll = Date.now();
      void poll(force);
    };

    // A click, wherever it came from.
    const handleClick = (identifier: string) => {
      if (!identifier || stopped) return;
      log(texts.log.processing(identifier));
      const target = scheduler.clickTarget(identifier);
      if (target.kind === "unknown") log(texts.log.notInIndex);
      else if (target.kind === "late") log(texts.log.tooLate(target.minutes));
      else {
        pendingAutoStartService.setPendingAutoStart(target.event);
        log(texts.log.queued(target.event.eventId));
      }
      void navigate("/");
    };

    let drain: ReturnType<typeof setInterval> | null = null;
    const unlisten = pendingSubscription(
      listen("upcoming-meeting-click", ({ payload }) => {
        void invoke("consume_pending_upcoming_click").catch(() => undefined);
        if (typeof payload === "string") handleClick(payload);
      }),
      (error: unknown) => log(texts.log.listenFailed(errorText(error))),
    );
    let tries = 0;
    drain = setInterval(() => {
      tries += 1;
      const attempt = tries;
      if (attempt >= UPCOMING.drainTries && drain !== null) clearInterval(drain);
      invoke("consume_pending_upcoming_click").then(
        (reply) => {
          if (typeof reply !== "string" || reply === "" || stopped) return;
          if (drain !== null) clearInterval(drain);
          drain = null;
          log(texts.log.consumed(reply, attempt));
          handleClick(reply);
        },
        () => undefined,
      );
    }, UPCOMING.drainEveryMs);

    const first = setTimeout(() => timedPoll(true), UPCOMING.firstPollMs);
    const interval = setInterval(() => timedPoll(false), UPCOMING.pollIntervalMs);
    const onFocus = () => {
      if (Date.now() - lastPoll >= UPCOMING.focusPollMs) timedPoll(true);
    };
    window.addEventListener("focus", onFocus);

    return () => {
      stopped = true;
      clearTimeout(first);
      clearInterval(interval);
      if (drain !== null) clearInterval(drain);
      scheduler.stop();
      window.removeEventListener("focus", onFocus);
      unlisten();
    };
  }, [signedIn, navigate]);

  return null;
}
