/*
 * Puts together the tray icon, the global shortcuts and the front-end watchdog around one
 * GtkMainWindow, which the tray and the shortcuts both act on. The commands are registered last,
 * because they are given the addresses of the finished tray and shortcut layer; they must not run
 * once this object is gone.
 */
#include "shell/gtk/desktop_presence.h"

#include <cstdio>
#include <cstdlib>

#include "app/data_dir_location.h"
#include "app/instance_lock.h"
#include "commands/frontend_ready.h"
#include "commands/tray_commands.h"
#include "platform/files.h"

namespace vantrel::shell {

DesktopPresence::DesktopPresence(commands::CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state,
                                 MainWindowController& windows, DesktopPresenceSettings settings)
    : windows_(windows.main_window(), windows.operations(), std::move(settings.quit_process)),
      shortcuts_(keys_, windows_) {
    tray_ = setup_system_tray(settings.tray_icon, windows_);
    watchdog_.emplace(
        desktop::start_frontend_watchdog([] { return commands::frontend_mounted(); }, settings.watchdog_delay));
    commands::register_tray_and_shortcut_commands(dispatcher, std::move(state),
                                                  {tray_.get(), &shortcuts_, app::data_dir_location()});
}

DesktopPresence::~DesktopPresence() {
    // The thread is joined here, before the destruction of the members begins.
    if (watchdog_) {
        watchdog_->request_stop();
        (void)watchdog_->join();
    }
}

desktop::StartupShortcuts DesktopPresence::register_startup_shortcuts() {
    return desktop::register_startup_shortcuts(shortcuts_, app::data_dir_location());
}

}  // namespace vantrel::shell
