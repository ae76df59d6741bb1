#include "commands/recording_commands.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "app/console.h"
#include "app/tasks.h"
#include "flows/queue_delivery.h"
#include "flows/recording_control.h"
#include "flows/stop_processing.h"
#include "queue/queue_events.h"
#include "recording/standalone_system_audio.h"

namespace vantrel::commands {
namespace {

using Text = std::optional<std::string>;

// The status at once, with the last known online flag; the probe refreshes
// it in the background for the next poll.
CommandReply status_reply(const std::shared_ptr<flows::AppState>& state) {
    flows::refresh_online_status_in_background(state);
    return Json(flows::to_json(flows::status(*state)));
}

// Pauses or resumes the recorder, then tells the backend from a task of its
// own; the command does not wait for it. It runs on the thread of the
// windows, so it changes the pause state through the recorder's pause clock
// and never waits for the recorder's lock, which a start or a stop holds
// for seconds.
CommandReply pause_or_resume(const std::shared_ptr<flows::AppState>& state, bool pause) {
    const char* action = pause ? "pause" : "resume";
    app::print_out(pause ? "⏸️ [CORIX] pause_record called" : "▶️ [CORIX] resume_record called");
    recording::PauseClock& clock = state->recorder_pause_clock();
    if (pause ? clock.pause() : clock.resume())
        app::print_out(pause ? "[RECORDER] ⏸️ Recording paused" : "[RECORDER] ▶️ Recording resumed");
    app::spawn_named_task(fmt::format("{}-notice", action), [state, action](std::stop_token stop) {
        backend::notify_pause_resume(state->api, flows::current_session_target(*state), action, stop);
    });
    return true;
}

// The body of stop_record.
CommandReply stop_record(const std::shared_ptr<flows::AppState>& state, const Text& token, const Text& title) {
    app::print_out("🛑 [CORIX] stop_record called");
    auto stopped = flows::stop_and_process(*state, token, title);
    if (stopped) {
        app::print_out("✅ [CORIX] stop_and_process succeeded — lancement upload arrière-plan");
        app::spawn_named_task("upload-queue-after-stop",
                              [state](std::stop_token stop) { flows::upload_queue_after_stop(state, stop); });
        if (!state->main_window_in_front()) state->notify("Vantrel", "Enregistrement terminé");
    } else {
        app::print_out(fmt::format("⚠️ [CORIX] stop_and_process failed: {}", stopped.error().debug_text()));
        state->notify("Vantrel", "Enregistrement arrêté (erreur de traitement)");
    }
    queue::emit_queue_updated();
    // The last known online flag: the delivery after the stop probes for
    // itself, and the reply does not wait for a probe.
    flows::refresh_online_status_in_background(state);
    flows::StatusPayload payload = flows::status(*state);
    if (!stopped) payload.stop_error = flows::make_stop_error(stopped.error());
    app::print_out(fmt::format("✅ [CORIX] Returning status: is_recording={}", payload.is_recording));
    return Json(flows::to_json(payload));
}

}  // namespace

void register_recording_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state) {
    dispatcher.add<Text, Text, Text>("start_record", CommandKind::Task, {"mode", "token", "title"},
                                     [state](Text mode, Text token, Text title) -> CommandReply {
                                         auto payload = flows::start_record(state, mode, token, title);
                                         if (!payload) return std::unexpected(std::move(payload.error()));
                                         return Json(flows::to_json(*payload));
                                     });

    dispatcher.add<Text, Text>("stop_record", CommandKind::Task, {"token", "title"},
                               [state](Text token, Text title) { return stop_record(state, token, title); });

    dispatcher.add<>("cancel_record", CommandKind::Task, {}, [state]() -> CommandReply {
        app::print_out("🗑️ [CORIX] cancel_record - abandon de l'enregistrement");
        flows::cancel_recording(*state);
        app::print_out("✅ [CORIX] cancel_recording succeeded");
        flows::refresh_online_status_in_background(state);
        flows::StatusPayload payload = flows::status(*state);
        app::print_out(fmt::format("✅ [CORIX] cancel_record returning: is_recording={}", payload.is_recording));
        return Json(flows::to_json(payload));
    });

    dispatcher.add<>("get_status", CommandKind::Task, {}, [state]() { return status_reply(state); });

    dispatcher.add<>("pause_record", CommandKind::Sync, {}, [state]() { return pause_or_resume(state, true); });
    dispatcher.add<>("resume_record", CommandKind::Sync, {}, [state]() { return pause_or_resume(state, false); });
    // The recorder's paused flag, read without its lock: a start or a stop
    // holding the recorder must not hold up the thread of the windows.
    dispatcher.add<>("is_paused", CommandKind::Sync, {},
                     [state]() -> CommandReply { return state->recorder_is_paused(); });

    dispatcher.add<>("start_system_audio", CommandKind::Task, {}, [state]() -> CommandReply {
        auto started = recording::start_standalone_system_audio(state->system_audio, state->paths.audio_dir);
        if (!started) return std::unexpected(started.error().text());
        return status_reply(state);
    });
    dispatcher.add<>("stop_system_audio", CommandKind::Task, {}, [state]() -> CommandReply {
        auto stopped = recording::stop_standalone_system_audio(state->system_audio);
        if (!stopped) return std::unexpected(stopped.error().text());
        if (*stopped) app::print_out(fmt::format("System audio saved to: {}", app::debug_quoted((*stopped)->string())));
        return status_reply(state);
    });
}

}  // namespace vantrel::commands
