/*
 * Starts and cancels a recording, answers the page's status poll, and reads back the session file
 * at start-up. A start runs the capture under the recorder's lock, then hands the backend work to
 * a task that shares a StartNotices with whoever ends the recording. That object's mutex and its
 * `recording_over` flag decide whether a late session id or live stream is published on the state
 * or stays with the notices. A cancel goes the other way: it detaches the backend side, closes the
 * captures, then deletes their files. The status is put together from values published elsewhere,
 * so that a poll hardly waits.
 */
#include "flows/recording_control.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "app/console.h"
#include "app/tasks.h"
#include "backend/active_user_token.h"
#include "backend/chunked_protocol.h"
#include "flows/live_stream.h"
#include "platform/files.h"
#include "queue/network.h"
#include "recording/capture_state.h"
#include "recording/recording_watchers.h"
#include "recording/standalone_system_audio.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
using recording::AudioMode;

constexpr std::chrono::milliseconds kRecorderStatusWait{100};

// The recording's name in a track's file name: "mic-{name}.wav" → name.
std::optional<std::string> recording_name_of(const fs::path& track) {
    const std::string file = track.filename().string();
    for (std::string_view prefix : {"mic-", "system-", "merged-"}) {
        // The 4 is the length of ".wav", and the strict comparison demands at least one character
        // of name: "mic-a1.wav" gives "a1", while "mic-.wav" (8 characters, not more than 4 + 4)
        // gives nothing. An empty name must not get through, since is_capture_file_of would find
        // it in every capture file and a cancel would delete them all.
        if (file.starts_with(prefix) && file.ends_with(".wav") && file.size() > prefix.size() + 4)
            return file.substr(prefix.size(), file.size() - prefix.size() - 4);
    }
    return std::nullopt;
}

// Matches by substring, so files derived from a track are caught too: with the name "a1", both
// "system-a1.wav" and "mic-a1.wav.part" belong to the recording. With no names nothing matches.
bool is_capture_file_of(const std::string& file, const std::vector<std::string>& names) {
    if (!file.starts_with("mic-") && !file.starts_with("system-")) return false;
    for (const auto& name : names)
        if (file.find(name) != std::string::npos) return true;
    return false;
}

// Tells the backend about the start; the session id it gives, kept for the
// recording and published while it runs.
void notify_backend_of_start(AppState& state, StartNotices& notices, const std::string& token,
                             const std::optional<std::string>& title) {
    app::print_out("[CORIX] 🎙️ Notifying backend of recording start...");
    app::print_out("🎙️ [STATE] Notification début enregistrement au backend...");
    auto reply = backend::notify_recording_start(state.api, token, title, state.stop_token());
    // A failed notice ends only this step: send_start_notices still goes on to open the live
    // stream.
    if (!reply) {
        app::print_out(fmt::format("⚠️ [STATE] Échec notification début enregistrement (non-bloquant): {}",
                                   reply.error().text()));
        return;
    }
    app::print_out(fmt::format("✅ [STATE] Backend notifié du début d'enregistrement, session_id: {}",
                               app::debug_form(reply->session_id)));
    if (!reply->session_id) return;
    // The id is copied into the notices before the reply is moved from, and both steps share one
    // lock with the test of `recording_over`. A reply that arrives after the end therefore stays
    // with the notices, and cannot put an old session on the state after a later start has cleared
    // it.
    std::lock_guard lock(notices.mutex);
    notices.session_id = reply->session_id;
    if (!notices.recording_over) state.recording_session_id.set(std::move(reply->session_id));
}

// The start's notices to the backend, on a task of their own ("start-
// notices"): the start notice, then the live stream. A recording its stop or
// cancel ended meanwhile opens no stream; one opened just as it ended stays
// with the notices, for that stop or cancel to withdraw.
void send_start_notices(const std::shared_ptr<AppState>& state, const std::shared_ptr<StartNotices>& notices,
                        const std::string& token, const std::optional<std::string>& title) {
    app::spawn_named_task("start-notices", [state, notices, token, title](std::stop_token) {
        // Its destructor signals `finished` on every return from the task, so that a cancel
        // waiting in complete_after_start_notices is released even when no stream was opened. It
        // is declared before the locks below, hence destroyed after them: the mutex is already
        // free when the waiter wakes.
        struct Finished {
            StartNotices& notices;
            ~Finished() { notices.finished.set_value(); }
        } finished{*notices};
        notify_backend_of_start(*state, *notices, token, title);
        {
            // Held for the test alone: the opening that follows talks to the backend, and a stop
            // or cancel must be able to raise the flag meanwhile.
            std::lock_guard lock(notices->mutex);
            if (notices->recording_over) return;
        }
        auto stream = open_live_stream(*state, token);
        if (!stream) {
            app::print_out("⚠️ [STATE] Streaming chunked indisponible — admin verra Standard");
            return;
        }
        app::print_out(
            fmt::format("🟢 [STATE] Streaming chunked démarré, upload_session_id={}", stream->upload_session_id));
        // The recording may have ended during the opening, so the flag is tested again, this time
        // under the same lock as the publication. Without that, a stream could land on the state
        // after its stop or cancel had already looked for one.
        std::lock_guard lock(notices->mutex);
        if (notices->recording_over) {
            (void)stream->stop_flag->exchange(true);
            notices->unpublished_stream = std::move(stream);
            return;
        }
        (void)take_live_stream(*state);  // a handle still there ends its task
        state->live_stream.set(std::move(stream));
    });
}

}  // namespace

// An absent mode compares unequal to both strings and so falls through to Both, as "Mic" would
// with its capital.
AudioMode record_mode(const std::optional<std::string>& mode) {
    if (mode == "mic") return AudioMode::MicOnly;
    if (mode == "system") return AudioMode::SystemOnly;
    return AudioMode::Both;
}

std::expected<StatusPayload, std::string> start_record(const std::shared_ptr<AppState>& shared,
                                                       const std::optional<std::string>& mode,
                                                       const std::optional<std::string>& token,
                                                       const std::optional<std::string>& title) {
    AppState& state = *shared;
    const AudioMode chosen = record_mode(mode);
    app::print_out(fmt::format("[CORIX] start_record command called with mode: {} -> {}", app::debug_form(mode),
                               recording::audio_mode_name(chosen)));
    if (title) app::print_out(fmt::format("[CORIX] Title: {}", *title));

    // The one step whose failure is returned. It has released the recorder's lock by the time it
    // answers, which status() below relies on to read the duration.
    auto started = start_recording(state, chosen);
    if (!started) {
        app::print_out(fmt::format("[CORIX] ERROR starting recording: {}", started.error().text()));
        return std::unexpected(started.error().text());
    }
    app::print_out(fmt::format("[CORIX] Recording started successfully: {}", started->string()));
    const recording::WatchedRecording watched = recording::watch_running_recording(state.recorder);

    // A start without a token leaves the active user token as it was.
    if (token) backend::set_active_user_token(*token);
    recording::write_recording_session(state.paths, title);

    if (!token) {
        app::print_out("[CORIX] ⚠️ No token provided, skipping backend notification");
    } else {
        // The capture runs: the reply does not wait for the backend.
        state.recording_token.set(*token);
        auto notices = std::make_shared<StartNotices>();
        // Stored before the task is spawned, so that a cancel following at once finds the notices
        // and can wait for them.
        state.start_notices.set(notices);
        send_start_notices(shared, notices, *token, title);
    }
    recording::WatcherWorld watcher_world;
    watcher_world.meetings = state.meeting_apps;
    watcher_world.meeting_end_clock = state.meeting_end_clock;
    recording::start_recording_watchers(watched, chosen, watcher_world);

    app::print_out("[CORIX] Getting status...");
    // Does not wait for the probe: the payload built next usually carries the previous answer in
    // `online`, and a later poll shows the new one.
    refresh_online_status_in_background(shared);
    StatusPayload payload = status(state);
    app::print_out(fmt::format("[CORIX] ✅ Returning: is_recording={}", payload.is_recording));
    return payload;
}

// The test and the start happen under one hold of the recorder's lock, so of two simultaneous
// starts the second finds the first one's recording and is refused.
std::expected<fs::path, app::AppError> start_recording(AppState& state, AudioMode mode) {
    return state.recorder.with([&](recording::Recorder& recorder) -> std::expected<fs::path, app::AppError> {
        if (recorder.is_recording()) {
            app::print_out("[STATE] Déjà en train d'enregistrer - retourne le status actuel");
            return std::unexpected(app::AppError::recorder("Already recording"));
        }
        // The resets come after the refusal above: a second start must not wipe the counters,
        // session id or token of the recording that is running.
        backend::reset_session_expired_notice();
        recording::reset_recording_health_counters();
        app::print_out(fmt::format("[STATE] Démarrage enregistrement avec mode: {}", recording::audio_mode_name(mode)));

        // A new recording keeps nothing of an earlier one's backend session
        // (a cancel leaves it behind): cleared before the recording shows as
        // running, so no heartbeat goes to the old session.
        state.recording_session_id.set(std::nullopt);
        state.recording_token.set(std::nullopt);
        auto started = recorder.start_with_mode(state.paths.audio_dir, mode);
        if (!started) return std::unexpected(app::AppError::recorder(started.error().text()));
        // Reached only once the capture has started, so a failed start leaves the detector's flag
        // untouched.
        state.detector.with(
            [](desktop::VideoAppDetector& detector) { desktop::set_recording_in_progress(detector, true); });
        return std::move(*started);
    });
}

void cancel_recording(AppState& state) {
    app::print_out("🗑️ [STATE] Annulation de l'enregistrement (abandon)...");

    // The live session is discarded, once the start notices that may still
    // be opening it are done.
    EndedBackendSide side = end_backend_side(state);
    // Notices without a stream count as well, because their task may still be opening one.
    if (side.stream || side.notices) {
        // The token is read now and not in the task, which can outlive this call: the next
        // start_recording clears the recording's token. For the same reason the task captures
        // values and never the `state` reference.
        if (auto token = current_recording_token(state)) {
            app::spawn_named_task("stream-discard", [uploader = backend::ChunkedUploader::from_api(state.api),
                                                     token = *token, side](std::stop_token stop) mutable {
                // Waits for the start notices and may fill in `side.stream` with a stream they
                // left unpublished. That is why the stream is tested only afterwards, and why the
                // lambda is mutable.
                complete_after_start_notices(side);
                if (side.stream)
                    backend::discard_streaming_session_on_cancel(uploader, token, side.stream->upload_session_id, stop);
            });
        }
    }
    recording::clear_recording_session(state.paths);

    // Collected under the recorder's lock and before force_cleanup, while the recorder still has
    // its track paths. Both tracks usually give the same name, and the duplicate is harmless.
    std::vector<std::string> names;
    state.recorder.with([&](recording::Recorder& recorder) {
        for (const auto& track : {recorder.mic_path(), recorder.system_path()})
            if (track)
                if (auto name = recording_name_of(*track)) names.push_back(std::move(*name));
        // The captures end and the tracks are closed as they are: neither
        // repaired nor merged, since they are deleted next. A cancel takes
        // no longer for a long recording than for a short one.
        recorder.force_cleanup();
    });
    state.detector.with(
        [](desktop::VideoAppDetector& detector) { desktop::set_recording_in_progress(detector, false); });

    // Without a named track nothing is deleted. The deletion comes after the captures have ended,
    // so no file is removed while it is still being written.
    if (!names.empty()) {
        if (auto entries = platform::folder_entries(state.paths.audio_dir)) {
            for (const auto& entry : *entries) {
                if (!is_capture_file_of(entry.filename().string(), names)) continue;
                platform::remove_quietly(entry);
                app::print_out(fmt::format("🗑️ [STATE] Fichier temporaire supprimé: {}", entry.string()));
            }
        }
    }
    app::print_out("✅ [STATE] Enregistrement annulé");
}

StatusPayload status(AppState& state) {
    app::print_out("[STATE] status() called");
    StatusPayload payload;
    const queue::QueueCounts counts = state.queue->counts();
    payload.queue_len = counts.queue_len;
    payload.pending_queue_count = counts.pending_queue_count;
    app::print_out(fmt::format("[STATE] queue_len = {}, pending_queue_count = {}", payload.queue_len,
                               payload.pending_queue_count));

    const auto system_audio = recording::system_audio_status(state.system_audio);
    payload.is_system_audio_recording = system_audio.recording;
    payload.system_audio_available = system_audio.available;
    payload.system_audio_permission = state.system_audio.system_audio_permission();

    payload.is_recording = state.recorder_is_recording();
    payload.is_paused = state.recorder_is_paused();
    app::print_out(fmt::format("[STATE] is_recording = {}, is_paused = {}", payload.is_recording, payload.is_paused));

    payload.online = state.online.get();
    payload.last_result = state.last_result.get();
    app::print_out("[STATE] Building StatusPayload...");

    // The session file is consulted only while recording, as one left by an interrupted recording
    // would otherwise give an idle program a start time. An unreadable file just leaves the start
    // time out.
    if (payload.is_recording) {
        if (auto text = recording::read_recording_session(state.paths))
            payload.recording_started_at_ms = recording::session_started_at_ms(*text);
        payload.recording_duration_secs = state.recorder.try_with_for(
            kRecorderStatusWait, [](recording::Recorder& recorder) { return recorder.active_duration(); });
    }
    return payload;
}

bool refresh_online_status(AppState& state) {
    // Without an HTTP client the answer is offline and no probe is made; the short circuit also
    // keeps the null pointer from being dereferenced.
    const bool online = state.api.http &&
                        queue::probe_connectivity(*state.api.http, state.probe_url, state.stop_token());
    state.online.set(online);
    return online;
}

void refresh_online_status_in_background(const std::shared_ptr<AppState>& state) {
    // The exchange tests and claims in one step: of two polls arriving together, one sees false
    // and starts the probe, the other sees true and returns. Raising the flag inside the task
    // would leave a gap in which both could start one.
    if (state->online_probe_under_way.exchange(true)) return;
    app::spawn_named_task("online-probe", [state](std::stop_token) {
        // Lowered however the probe ends, so that a later poll starts another.
        struct Lower {
            std::atomic<bool>& flag;
            ~Lower() { flag.store(false); }
        } lower{state->online_probe_under_way};
        refresh_online_status(*state);
    });
}

std::optional<recording::RecordingSessionFields> load_recording_session(const app::AppDataPaths& paths) {
    auto text = recording::read_recording_session(paths);
    if (!text) return std::nullopt;
    auto stripped = recording::strip_session_token(*text);
    // With nothing to strip, the text is parsed as read and the file is not rewritten.
    if (!stripped) return recording::parse_recording_session(*text);
    // A token already active wins over the one from the file.
    if (stripped->token && !backend::get_active_user_token()) backend::set_active_user_token(stripped->token);
    // The file keeps its modification time: it tells the orphan recovery
    // that an earlier process left it (its title is then the recovered
    // recording's, and the file is consumed), not this one.
    const fs::path file = recording::recording_session_path(paths);
    // Read before the replacement, which would otherwise give the file the present time. If the
    // time cannot be read, the replacement still happens and only the restoring is skipped.
    const auto before = platform::file_status(file);
    if (platform::replace_file_atomically(file, stripped->text) && before)
        (void)platform::set_modified_time(file, before->modified);
    // Parsed from the stripped text even when the file could not be replaced, so the token stays
    // out of the result either way.
    return recording::parse_recording_session(stripped->text);
}

}  // namespace vantrel::flows
