/*
 * Builds the shared state and holds the steps that settle a recording's backend side. Ending a
 * recording takes two calls in order: end_backend_side marks the start notices over and collects
 * what the state holds, then complete_after_start_notices waits for the notices and fills in what
 * is still absent. The mutex in StartNotices decides on which side of that mark a late result
 * falls.
 */
#include "flows/app_state.h"

#include <fmt/format.h>

#include <utility>

#include "app/console.h"
#include "backend/active_user_token.h"

namespace vantrel::flows {
namespace {

// The capture object, or nothing (and the line that says why).
std::unique_ptr<recording::SystemAudioCapture> make_system_audio_capture() {
    auto capture = recording::create_system_audio_capture(std::make_shared<recording::DiskStalls>());
    if (capture) app::print_out("✅ System audio capture available");
    else app::print_out("⚠️ System audio capture not available: no capture object");
    return capture;
}

// Lets an empty id or token count as none, so the callers need to test for one case only.
std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

nlohmann::ordered_json to_json(const RecoverySummary& summary) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["recovered_count"] = summary.recovered_count;
    out["total_duration_secs"] = summary.total_duration_secs ? nlohmann::ordered_json(*summary.total_duration_secs)
                                                             : nlohmann::ordered_json();
    out["recovered_at"] = summary.recovered_at;
    return out;
}

AppState::AppState(app::AppDataPaths paths_in, backend::ApiClient api_in, std::shared_ptr<queue::QueueHandle> queue_in,
                   AppStateSettings settings)
    : paths(std::move(paths_in)),
      api(std::move(api_in)),
      probe_url(std::move(settings.probe_url)),
      recorder(std::in_place, std::move(settings.recorder_devices)),
      detector(desktop::create_video_app_detector(std::move(settings.app_identifier))),
      meeting_apps(std::make_shared<desktop::DesktopMeetingApps>(std::move(settings.proc_root))),
      system_audio(make_system_audio_capture()),
      queue(std::move(queue_in)),
      notifier(std::move(settings.notifier)),
      meeting_end_clock(std::move(settings.meeting_end_clock)),
      main_window_in_front_(std::move(settings.main_window_in_front)) {
    // The shared pointers are fetched once under the lock; the recorder_is_recording family then
    // dereferences them without it and without a null test.
    recorder.with([this](recording::Recorder& r) {
        recording_flag_ = r.recording_flag();
        paused_flag_ = r.paused_flag();
        pause_clock_ = r.pause_clock();
    });
}

std::shared_ptr<AppState> new_app_state(app::AppDataPaths paths, backend::ApiClient api,
                                        std::shared_ptr<queue::QueueHandle> queue, AppStateSettings settings) {
    return std::make_shared<AppState>(std::move(paths), std::move(api), std::move(queue), std::move(settings));
}

std::optional<std::string> current_recording_session_id(const AppState& state) {
    return state.recording_session_id.get();
}

std::optional<std::string> current_recording_token(const AppState& state) { return state.recording_token.get(); }

std::optional<recording::LiveStream> take_live_stream(AppState& state) {
    auto stream = state.live_stream.take();
    if (stream) (void)stream->stop_flag->exchange(true);
    return stream;
}

EndedBackendSide end_backend_side(AppState& state) {
    EndedBackendSide side;
    // Taking empties the slot, so a second call for the same recording finds no notices.
    side.notices = state.start_notices.take();
    // Declared outside the if so that the lock lasts until the return. Marking the recording over,
    // taking the stream and reading the session id are then one step for whoever publishes under
    // this mutex.
    std::unique_lock<std::mutex> lock;
    if (side.notices) {
        lock = std::unique_lock(side.notices->mutex);
        side.notices->recording_over = true;
    }
    side.stream = take_live_stream(state);
    side.session_id = current_recording_session_id(state);
    return side;
}

void complete_after_start_notices(EndedBackendSide& side) {
    if (!side.notices) return;
    // Waits before locking, since notices that still need the mutex to finish could otherwise
    // never end. There is no time limit.
    side.notices->done.wait();
    std::lock_guard lock(side.notices->mutex);
    if (!side.stream && side.notices->unpublished_stream) {
        // Moving out of an optional leaves it engaged, so the exchange is what empties the
        // notices' copy and leaves the stream with this side alone.
        side.stream = std::exchange(side.notices->unpublished_stream, std::nullopt);
        (void)side.stream->stop_flag->exchange(true);
    }
    if (!side.session_id) side.session_id = side.notices->session_id;
}

std::optional<backend::SessionTarget> current_session_target(const AppState& state) {
    if (!state.recorder_is_recording()) return std::nullopt;
    auto session_id = non_empty(current_recording_session_id(state));
    if (!session_id) return std::nullopt;
    // An empty active token falls through to the starting one: active "" with starting "abc" sends
    // "abc".
    auto token = non_empty(backend::get_active_user_token());
    if (!token) token = non_empty(current_recording_token(state));
    if (!token) return std::nullopt;
    return backend::SessionTarget{std::move(*session_id), std::move(*token)};
}

}  // namespace vantrel::flows
