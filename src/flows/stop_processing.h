#pragma once
// The end of a recording: the live stream stopped, the recorder stopped (its
// tracks finalised and merged) once the live stream had its moment to send
// its last chunk, the live session withdrawn from the backend in the
// background (the queue uploads the recording, the live chunks must not make
// a second meeting: "anti-doublon"), the file checked (its header repaired once,
// set aside in "broken_recordings" when it stays invalid), the 16 kHz copy,
// the backend told, the size guard, and one new job in the queue. The upload
// itself comes later, in the queue run that stop_record starts.
//
// Exits:
//   success, one job         the recording is queued, the session file gone;
//   success, no job          nothing was recording;
//   BrokenWav                invalid even after the repair: set aside;
//   Io                       too large to upload: set aside in
//                            "too_large_recordings", the message says where;
//   Io                       a Both recording whose two tracks could not be
//                            merged: both stay in the audio folder with the
//                            session file, which keeps the tracks' offsets,
//                            for the background synchronisation's retry
//                            (flows/pending_merge.h) or the start-up
//                            recovery;
//   Queue                    the job could not be saved: the file and the
//                            session file stay for the start-up recovery.
// Whatever the exit, once the recorder has stopped the detector's recording
// flag is down and the recording's session id and token are cleared. Only a
// recording that reached the queue (or the recovery) tells the backend it
// stopped; a broken one does not.
//
// The job takes the stop's title, or else the title the recording was
// started with ("recording_session.json"): the page names a meeting at its
// start only.
//
// The backend calls go with the stop's token; a stop without one uses the
// token the recording started with, else the active user token (as the
// heartbeat does), so the live session is still withdrawn and the recording
// session ended.
//
// The capture ends 1.5 s after the stop (the live stream's last chunk),
// whatever the backend does: the live session's withdrawal (discard, then
// reconcile when the discard failed) and the stop's notice run on a task of
// their own ("stop-notices", each call bounded by the session calls' short
// time-out), which the queue run after the stop waits for. A hung backend
// holds neither the capture nor the reply.

#include <expected>
#include <optional>
#include <string>

#include "app/app_error.h"
#include "flows/app_state.h"
#include "flows/status_payload.h"

namespace vantrel::flows {

std::expected<void, app::AppError> stop_and_process(AppState& state, const std::optional<std::string>& token,
                                                    const std::optional<std::string>& title);

// The reply's `stop_error` for a failed stop: "broken_wav" with the set-aside
// path for BrokenWav, "other" with the error's text for everything else.
StopError make_stop_error(const app::AppError& error);

}  // namespace vantrel::flows
