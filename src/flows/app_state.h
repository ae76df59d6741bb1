#pragma once
// The one shared state of the process, built once at start-up (after the data
// folders, the backend client and the job queue) and held by every
// long-lived task and by the commands until the process ends.
//
// It lives here, with the flows, because it gathers members of the
// recording engine, the backend client, the job queue and the meeting
// detector: the flows are the lowest layer that may include all four; the
// commands above use it and the composition root builds it.
//
// Each mutable member has its own lock, so a slow holder of one (the
// recorder through a start or a stop, the queue through a whole upload run)
// never blocks the readers of another. Locks nest in one place only, the
// start of a recording: the recorder's, then the detector's (and the
// session's, cleared for the new recording). The queue's lock is never taken
// while a plain lock is held.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/data_paths.h"
#include "app/locked.h"
#include "app/tasks.h"
#include "backend/api_client.h"
#include "backend/api_result.h"
#include "backend/recording_session_calls.h"
#include "desktop/meeting_detection.h"
#include "desktop/video_app_detector.h"
#include "platform/notifications.h"
#include "queue/queue_handle.h"
#include "recording/live_stream_handle.h"
#include "recording/loopback_capture.h"
#include "recording/pause_clock.h"
#include "recording/recorder.h"

namespace vantrel::flows {

// The application identifier the meeting detector is made with.
inline constexpr std::string_view kAppIdentifier = "com.vantrel.desktop";

// What the start-up recovery of orphan recordings leaves for the page.
struct RecoverySummary {
    std::uint64_t recovered_count = 0;
    std::optional<std::uint64_t> total_duration_secs;  // null when a duration was unreadable
    std::string recovered_at;                          // RFC 3339, UTC
    friend bool operator==(const RecoverySummary&, const RecoverySummary&) = default;
};
nlohmann::ordered_json to_json(const RecoverySummary& summary);

struct AppStateSettings {
    std::string app_identifier{kAppIdentifier};
    std::string probe_url;  // the connectivity probe's endpoint
    recording::RecorderDevices recorder_devices;
    // Where native notifications go; none: they are dropped.
    std::shared_ptr<platform::Notifier> notifier;
    // Whether the main window is visible, focused and not minimised; unset
    // (no window: the harness, or before the shell exists): false.
    std::function<bool()> main_window_in_front;
    // The /proc tree meeting detection reads (tests point it elsewhere).
    std::filesystem::path proc_root = "/proc";
    // The end-of-meeting watchers' time; none: the real one (a test build
    // runs it faster).
    std::shared_ptr<app::TaskClock> meeting_end_clock;
};

// What a recording's start notices got from the backend (its recording
// session, its live stream), kept for that recording alone: the notices go
// on in the background and may end after the recording did. While the
// recording runs, what they get is also published in the state
// (recording_session_id, live_stream); once its stop or cancel marked it
// over, only here, for that stop or cancel to end and withdraw.
struct StartNotices {
    std::mutex mutex;
    bool recording_over = false;
    std::optional<std::string> session_id;
    std::optional<recording::LiveStream> unpublished_stream;
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
};

class AppState {
public:
    AppState(app::AppDataPaths paths, backend::ApiClient api, std::shared_ptr<queue::QueueHandle> queue,
             AppStateSettings settings);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const app::AppDataPaths paths;
    const backend::ApiClient api;
    const std::string probe_url;
    // Held through a whole start (up to about 10 s) and a whole stop.
    app::Locked<recording::Recorder, std::timed_mutex> recorder;
    app::Locked<desktop::VideoAppDetector> detector;
    // Which meeting application runs or is in a call (no state of its own).
    const std::shared_ptr<desktop::DesktopMeetingApps> meeting_apps;
    // The capture object of the permission commands and of the stand-alone
    // system-audio recording, with the last permission answer.
    recording::SystemAudioAccess system_audio;
    const std::shared_ptr<queue::QueueHandle> queue;
    app::Locked<std::optional<backend::ApiResult>> last_result;
    app::Locked<std::optional<std::string>> recording_session_id;
    app::Locked<std::optional<std::string>> recording_token;
    app::Locked<std::optional<recording::LiveStream>> live_stream;
    // What the last stop tells the backend in the background (the live
    // session's withdrawal, the stop's notice); the queue run after the stop
    // waits for it.
    app::Locked<std::optional<app::TaskHandle>> stop_notices;
    // The running recording's start notices; none without a token.
    app::Locked<std::shared_ptr<StartNotices>> start_notices;
    app::Locked<std::optional<RecoverySummary>> recovery_summary;
    app::Locked<bool> online{true};
    // Up while a probe started in the background runs (one at a time).
    std::atomic<bool> online_probe_under_way{false};
    const std::shared_ptr<platform::Notifier> notifier;
    // The end-of-meeting watchers' time; none: the real one.
    const std::shared_ptr<app::TaskClock> meeting_end_clock;

    // The recorder's running and paused flags, shared with its capture
    // threads: read without the recorder's lock, so that a long start or
    // stop does not hold up those who only need to know.
    bool recorder_is_recording() const { return recording_flag_->load(); }
    bool recorder_is_paused() const { return paused_flag_->load(); }
    // The recorder's pause state, also without its lock: a pause or a
    // resume asked for during a start or a stop never waits for it.
    recording::PauseClock& recorder_pause_clock() const { return *pause_clock_; }

    // A native notification (title, body); nothing without a notifier.
    void notify(const std::string& title, const std::string& body) const {
        if (notifier) notifier->notify(title, body);
    }
    bool main_window_in_front() const { return main_window_in_front_ && main_window_in_front_(); }

    // Raised when the program shuts down: waits of the commands and of the
    // tasks end early instead of being waited out.
    std::stop_token stop_token() const { return shutdown_.get_token(); }
    void request_shutdown() { shutdown_.request_stop(); }

private:
    std::shared_ptr<std::atomic<bool>> recording_flag_;
    std::shared_ptr<std::atomic<bool>> paused_flag_;
    std::shared_ptr<recording::PauseClock> pause_clock_;
    std::stop_source shutdown_;
    std::function<bool()> main_window_in_front_;
};

// Builds the state: the system-audio capture (printing whether it is
// available), an idle recorder, the detector. Cannot fail.
std::shared_ptr<AppState> new_app_state(app::AppDataPaths paths, backend::ApiClient api,
                                        std::shared_ptr<queue::QueueHandle> queue, AppStateSettings settings);

std::optional<std::string> current_recording_session_id(const AppState& state);
std::optional<std::string> current_recording_token(const AppState& state);

// Removes the live stream's handle and raises its stop flag; nothing when
// there was none.
std::optional<recording::LiveStream> take_live_stream(AppState& state);

// The backend side of a recording its stop or cancel ends: its start
// notices marked over (what they get from now on stays with them), its live
// stream taken (stop flag raised) and its session id.
struct EndedBackendSide {
    std::shared_ptr<StartNotices> notices;  // none when the start had none
    std::optional<recording::LiveStream> stream;
    std::optional<std::string> session_id;
};
EndedBackendSide end_backend_side(AppState& state);
// Waits for the start notices to end, then adds what they got after the
// recording was over: the live stream (stop flag raised), the session id.
void complete_after_start_notices(EndedBackendSide& side);

// What the heartbeat and the pause and resume notices go to: while a
// recording with a backend session runs, that session and the token to send.
// The token is the active user token when one is set (the page refreshes it
// during long meetings), else the one the recording started with.
std::optional<backend::SessionTarget> current_session_target(const AppState& state);

}  // namespace vantrel::flows
