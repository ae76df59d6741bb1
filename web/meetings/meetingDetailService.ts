// The meeting detail's own backend calls: the meeting's record with its
// transcript, and its speakers' names.

import { backendApi } from "../shell/backend";
import { createSpeakerCalls } from "./speakerNames";

export const speakerCalls = createSpeakerCalls(backendApi);

// The meeting's record as the backend gives it; a quiet read (a refresh in
// the background) does not act on a refused session.
export const readMeetingRecord = (id: string, quiet: boolean): Promise<Record<string, unknown>> =>
  backendApi.get<Record<string, unknown>>(`/simple/meetings/${encodeURIComponent(id)}`, true, { ignoreError: quiet });
