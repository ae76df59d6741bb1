// The calendar's upcoming meetings, read from the backend for the reminders.

import { backendApi } from "../shell/backend";
import { pageLogger } from "../shell/pageLogger";
import { upcomingTexts as texts } from "./texts";
import type { UpcomingEvent } from "./upcomingMeetings";

const isEvent = (value: unknown): value is UpcomingEvent =>
  typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string" && typeof (value as { start?: unknown }).start === "string";

export async function fetchUpcomingMeetings(minutes = 10, force = false): Promise<UpcomingEvent[]> {
  const reply = await backendApi.get<{ events?: unknown }>(`/calendar/upcoming-events?minutes=${String(minutes)}${force ? "&force=true" : ""}`);
  const events = Array.isArray(reply.events) ? reply.events.filter(isEvent) : [];
  pageLogger.debug(texts.log.fetched(events.length, force));
  return events;
}
