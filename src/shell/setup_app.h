#pragma once
// The start-up sequence of the program, on the GTK thread before the GTK
// loop runs (so before the page's first call is served): the core's steps
// (banner, data folders, instance lock, logging, every subsystem and its
// long-lived tasks; see core/core.h) with the program's own at their
// places: the tray, the page's watchdog, the windows' saved state, the
// deep-link handler, the program's commands, the windows and last the
// global shortcuts.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "core/core.h"
#include "shell/bridge/event_fanout.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/desktop_presence.h"
#include "shell/launch_options.h"
#include "shell/program_windows.h"

namespace vantrel::shell {

// What runs while the GTK loop runs; members go in reverse order.
struct RunningProgram {
    std::unique_ptr<Core> core;
    std::unique_ptr<PageBridge> bridge;
    std::unique_ptr<ProgramWindows> windows;
    std::unique_ptr<DesktopPresence> presence;  // acts on the windows: goes first
};

struct SetupInput {
    const config::AppContext& context;
    LaunchOptions launch;
    std::shared_ptr<EventFanOut> events;
    // The links this launch was started with (what the page's
    // "plugin:deep-link|get_current" answers).
    std::vector<std::string> start_links;
};

// A failure's text; a launch handed over to a running instance is no failure.
using SetupOutcome = std::expected<std::unique_ptr<RunningProgram>, StartFailure>;

SetupOutcome setup_app(SetupInput input);

// A second launch handed to this one: the main window comes forward, the
// page receives "second-instance-launched" with the launch's arguments, and
// the links among them go to the deep-link handler.
void handle_second_instance(const std::vector<std::string>& arguments, const std::optional<std::string>& cwd);

}  // namespace vantrel::shell
