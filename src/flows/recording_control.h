#pragma once
// Starting and cancelling a recording, the state the page polls, and the
// on-disk mark of a recording in progress, on the shared state.
//
// The start is the busiest operation of the program: it starts the capture,
// tells the backend and opens what goes with the recording. Nothing after
// the capture itself may make it fail: every later step is best effort,
// logged and passed over.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_error.h"
#include "flows/app_state.h"
#include "flows/status_payload.h"
#include "recording/recording_session_file.h"

namespace vantrel::flows {

// "mic" → MicOnly, "system" → SystemOnly, anything else (or nothing) →
// Both; compared exactly.
recording::AudioMode record_mode(const std::optional<std::string>& mode);

// The body of start_record: the status of the running recording, or the
// rejection text of a failed start ("recorder: Already recording", ...).
// It answers once the capture runs; with a token, the backend's start
// notice and the live stream's opening go on in the background
// (StartNotices).
std::expected<StatusPayload, std::string> start_record(const std::shared_ptr<AppState>& state,
                                                       const std::optional<std::string>& mode,
                                                       const std::optional<std::string>& token,
                                                       const std::optional<std::string>& title);

// The part of the start under the recorder's lock: the recording's nominal
// file, or the Recorder error. Resets the per-recording counters and notices
// and raises the detector's recording flag.
std::expected<std::filesystem::path, app::AppError> start_recording(AppState& state, recording::AudioMode mode);

// Abandons the running recording: its live stream, its session file, its
// capture and every file of it in the audio folder (files of other
// recordings, those waiting in the queue among them, are left alone). The
// tracks are closed without being merged, so a cancel is quick at any
// length. The backend is not told. Never fails.
void cancel_recording(AppState& state);

// The state the page polls. Never waits for the queue (its figures are the
// ones its last holder published) and waits at most 100 ms for the recorder
// (a start or a stop holds it for seconds): the running and paused flags
// are read without its lock, and only the recording's duration is left out
// when the lock stays busy.
StatusPayload status(AppState& state);

// Probes the connectivity and stores the answer in `online`; the answer.
bool refresh_online_status(AppState& state);
// The same on a task of its own, unless a probe started so is still under
// way; never waits. The page's status poll answers with the last answer
// while the probe (up to 4 s on a network that drops packets) runs.
void refresh_online_status_in_background(const std::shared_ptr<AppState>& state);

// At start-up: "recording_session.json" as an interrupted recording left it,
// or nothing without a readable file. A token that an older version stored
// there is always taken out of the file (it becomes the active user token
// when none is set) and is never returned or printed; the file keeps its
// modification time, so it still reads as an earlier process's.
std::optional<recording::RecordingSessionFields> load_recording_session(const app::AppDataPaths& paths);

}  // namespace vantrel::flows
