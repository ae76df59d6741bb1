// The automatic-summary rules the meetings watchers consult. Until the
// automatic summary exists, no meeting is marked and none is eligible.

import type { Meeting } from "./meeting";

// Offers a fetched meeting to the rules, which may mark it eligible.
export const maybeMarkMeetingForAutoSynthesis: (meeting: Meeting) => void = () => undefined;

// Whether the meeting was marked for an automatic summary.
export const isMeetingEligibleForAutoSynthesis: (meetingId: string) => boolean = () => false;
