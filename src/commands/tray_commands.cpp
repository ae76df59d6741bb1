/*
 * Connects the page's notice, tray and shortcut commands to the desktop layer and the shared
 * state. Handlers share ownership of the state but hold the tray and the shortcut layer as plain
 * pointers. A change of recording state goes to the shell and the detector first and to the tray
 * last, so a missing or failing tray does not keep the other two from learning of it.
 */
#include "commands/tray_commands.h"

#include <string>

#include <fmt/format.h>

#include "app/console.h"
#include "desktop/native_notices.h"
#include "desktop/window_flags.h"

namespace vantrel::commands {

void register_transcription_notice_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state) {
    dispatcher.add<std::string>(
        "notify_transcription_complete", CommandKind::Sync, {"title"}, [state](std::string title) -> CommandReply {
            desktop::notify_transcription_complete(title, state->main_window_in_front(), state->notifier.get());
            return nullptr;
        });
    dispatcher.add<>("consume_pending_upcoming_click", CommandKind::Sync, {}, []() -> CommandReply {
        auto click = desktop::consume_pending_upcoming_click();
        // No waiting click is an ordinary answer, given as null, not an error.
        if (!click) return nullptr;
        return Json(std::move(*click));
    });
}

void set_recording_active(flows::AppState& state, desktop::TrayMenuHost* tray, bool active, bool paused) {
    desktop::set_shell_recording_active(active);
    state.detector.with(
        [active](desktop::VideoAppDetector& detector) { desktop::set_recording_in_progress(detector, active); });
    if (tray == nullptr) return;
    // The menu follows the recorder itself where it records: the page says
    // "not active" while its save dialog is open, yet the recorder is still
    // there, paused, and the tray's stop and resume still apply to it.
    const bool recorder_records = state.recorder_is_recording();
    const bool recording = active || recorder_records;
    // The recorder's pause flag counts only while it records; otherwise the page's word stands.
    // With active = false, paused = false and a paused recorder, both values come out true; with
    // no recording in the recorder they stay false.
    const bool recording_paused = recorder_records ? state.recorder_is_paused() : paused;
    if (auto replaced = tray->replace_menu(desktop::build_tray_menu(recording, recording_paused)); !replaced)
        app::print_err(fmt::format("[TRAY] set_menu échec : {}", replaced.error()));
}

void register_tray_and_shortcut_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state,
                                         TrayAndShortcuts desktop) {
    dispatcher.add<bool, std::optional<bool>>(
        "set_recording_active", CommandKind::Sync, {"active", "paused"},
        [state, tray = desktop.tray](bool active, std::optional<bool> paused) -> CommandReply {
            // A page that leaves `paused` out is taken to mean "not paused".
            set_recording_active(*state, tray, active, paused.value_or(false));
            return nullptr;
        });
    // The handler dereferences `shortcuts`, so whoever registers this command must have set it;
    // the tray, by contrast, may be null.
    dispatcher.add<std::string>(
        "set_recording_shortcut", CommandKind::Sync, {"key"},
        [shortcuts = desktop.shortcuts, folder = desktop.preferences_folder](std::string key) -> CommandReply {
            auto changed = desktop::set_recording_shortcut(*shortcuts, key, folder);
            if (!changed) return std::unexpected(std::move(changed.error()));
            return nullptr;
        });
}

}  // namespace vantrel::commands
