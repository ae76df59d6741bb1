#pragma once
// The program's windows: the main window showing the embedded page, its
// dropped files, the controller of the windows' behaviour (geometry,
// compact mode, the floating pill, the window commands), and in a test
// build the "floating" window of the tests. GTK thread only, except
// present_main_window.

#include <filesystem>
#include <memory>
#include <optional>

#include "commands/dispatcher.h"
#include "config/app_context.h"
#include "shell/bridge/event_fanout.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/main_window_controller.h"
#include "shell/gtk/web_process_watch.h"
#include "shell/gtk/web_window.h"
#include "shell/launch_options.h"

namespace vantrel::shell {

class ProgramWindows {
public:
    ProgramWindows(const config::AppContext& context, PageBridge& bridge, const LaunchOptions& launch,
                   std::shared_ptr<EventFanOut> events, commands::CommandDispatcher& dispatcher,
                   const std::filesystem::path& data_dir);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    MainWindowController& controller() { return *controller_; }

private:
    WebWindow main_window_;
    std::optional<WebProcessWatch> main_page_watch_;
    std::optional<MainWindowController> controller_;
    std::optional<FileDrop> file_drop_;
    std::optional<WebWindow> floating_;
};

// Restores, shows and focuses the main window once it exists. Any thread:
// the work is done on the GTK thread.
void present_main_window();

}  // namespace vantrel::shell
