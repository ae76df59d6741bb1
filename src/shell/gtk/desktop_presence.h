#pragma once
// The program's presence on the desktop beside its windows: the tray icon and
// its menu, the global shortcuts, the front-end watchdog and the commands
// that drive them (set_recording_active, set_recording_shortcut). One object,
// made on the GTK thread once the main window exists, that lives until the
// event loop ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/tasks.h"
#include "commands/dispatcher.h"
#include "desktop/frontend_watchdog.h"
#include "desktop/global_shortcuts.h"
#include "flows/app_state.h"
#include "shell/gtk/gtk_main_window.h"
#include "shell/gtk/keybinder_shortcuts.h"
#include "shell/gtk/main_window_controller.h"
#include "shell/gtk/tray_icon.h"

namespace vantrel::shell {

struct DesktopPresenceSettings {
    // The tray icon's 16 × 16 RGBA pixels; empty: no tray.
    std::span<const std::uint8_t> tray_icon;
    // Ends the process at once with the exit code (the tray's "quit",
    // Control+Shift+Q).
    std::function<void(int)> quit_process;
    std::chrono::milliseconds watchdog_delay = desktop::kFrontendWatchdogDelay;
};

class DesktopPresence {
public:
    // Sets up the tray, starts the front-end watchdog and registers the
    // tray's and the shortcuts' commands with `dispatcher`. The global
    // shortcuts come later, with register_startup_shortcuts.
    DesktopPresence(commands::CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state,
                    MainWindowController& windows, DesktopPresenceSettings settings);
    // Stops the watchdog; lets go of the shortcuts and the tray icon.
    ~DesktopPresence();
    DesktopPresence(const DesktopPresence&) = delete;
    DesktopPresence& operator=(const DesktopPresence&) = delete;

    // The start-up's global shortcuts (the recording key from the
    // preferences, T, H, then Q); what was registered.
    desktop::StartupShortcuts register_startup_shortcuts();

    desktop::MainWindowOperations& windows() { return windows_; }

private:
    GtkMainWindow windows_;
    std::unique_ptr<TrayIcon> tray_;
    KeybinderShortcuts keys_;
    desktop::ShortcutLayer shortcuts_;
    std::optional<app::SupervisedThread> watchdog_;
};

}  // namespace vantrel::shell
