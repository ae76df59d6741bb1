#pragma once
// The program's windows as the desktop integration drives them: the GTK
// window operations over the page bridge's windows, the remembered
// geometry (loaded from the data folder), the floating pill, the main
// window's behaviour and the page's window commands. main() builds one
// once the main window exists; it lives on the GTK thread until the loop
// ends.
//
// Other shell modules (the tray, the shortcuts) act on the windows through
// main_window() and operations().

#include <filesystem>
#include <functional>
#include <memory>

#include "commands/dispatcher.h"
#include "desktop/floating_pill.h"
#include "desktop/main_window.h"
#include "desktop/window_state.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/gtk_window_operations.h"
#include "shell/gtk/web_window.h"

namespace vantrel::shell {

struct MainWindowControllerOptions {
    std::filesystem::path data_dir;  // where "window_state.json" lives
    Automation automation = Automation::Off;
    // Ends the process with this exit code; by default the GTK loop ends.
    std::function<void(int exit_code)> quit_process;
};

class MainWindowController {
public:
    // Loads the remembered geometry, follows the main window's events and
    // registers the window commands with `dispatcher`.
    MainWindowController(PageBridge& bridge, WebWindow& main_window, commands::CommandDispatcher& dispatcher,
                         std::shared_ptr<EventSink> events, MainWindowControllerOptions options);
    ~MainWindowController();
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    desktop::MainWindow& main_window() { return main_window_; }
    desktop::FloatingPill& pill() { return pill_; }
    desktop::WindowOperations& operations() { return operations_; }
    desktop::WindowStateStore& window_state() { return state_; }
    // The exit code quit_process was last asked for (0 when it never was).
    int exit_code() const { return exit_code_; }

private:
    void follow_window(GtkWindow* window, const char* label);
    void register_commands(commands::CommandDispatcher& dispatcher);

    std::shared_ptr<EventSink> events_;
    GtkWindowOperations operations_;
    desktop::WindowStateStore state_;
    desktop::FloatingPill pill_;
    desktop::MainWindow main_window_;
    int exit_code_ = 0;
};

}  // namespace vantrel::shell
