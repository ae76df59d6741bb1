#pragma once
// The commands of the tray, the global shortcuts and the notices around the
// page:
//   notify_transcription_complete {title}, consume_pending_upcoming_click
//     (wherever the core runs);
//   set_recording_active {active, paused?}, set_recording_shortcut {key}
//     (the desktop shell registers them, with its tray and shortcut layer).

#include <filesystem>
#include <memory>
#include <optional>

#include "commands/dispatcher.h"
#include "desktop/global_shortcuts.h"
#include "desktop/tray_menu.h"
#include "flows/app_state.h"

namespace vantrel::commands {

void register_transcription_notice_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state);

struct TrayAndShortcuts {
    // None when the program runs without a tray icon.
    desktop::TrayMenuHost* tray = nullptr;
    desktop::ShortcutLayer* shortcuts = nullptr;
    // Where "preferences.json" lives; none when the system names no data folder.
    std::optional<std::filesystem::path> preferences_folder;
};

// Both must outlive the dispatcher's use of them.
void register_tray_and_shortcut_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state,
                                         TrayAndShortcuts desktop);

// Body of set_recording_active: records the page's recording state for the
// close box and meeting detection, then replaces the tray menu, built from
// the recorder's own state while it records (a failure keeps the old menu,
// with one line on the standard error).
void set_recording_active(flows::AppState& state, desktop::TrayMenuHost* tray, bool active, bool paused);

}  // namespace vantrel::commands
