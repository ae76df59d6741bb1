// The backend's meeting resources as the page reads them.

import { backendApi, verifyTokenValidity } from "../shell/backend";
import { normalizeMeeting, type Meeting } from "./meeting";

// The user's own meetings, each normalised; none (and no request) when the
// session is no longer valid.
export async function getAllMeetings(): Promise<Meeting[]> {
  if (!(await verifyTokenValidity())) return [];
  const reply = await backendApi.get("/simple/meetings/");
  if (!Array.isArray(reply)) throw new Error("Invalid API response format");
  return (reply as Meeting[]).map(normalizeMeeting);
}
