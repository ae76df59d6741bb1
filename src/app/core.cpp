#include "app/core.h"

#include "app/logging.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "app/tasks.h"
#include "commands/all_commands.h"
#include "platform/notifications.h"
#include "recording/recording_events.h"

namespace vantrel {

Core::Core(app::AppDataPaths paths) : paths_(std::move(paths)), tasks_(4), dispatcher_(tasks_) {}

Core::~Core() {
    // Task commands still running use the subsystems: let them finish first.
    tasks_.wait_idle();
    app::stop_all_tasks();
}

std::expected<std::unique_ptr<Core>, std::string> Core::start(std::shared_ptr<EventSink> events) {
    app::startup_init();
    app::install_panic_hook();
    app::startup_mark("deep_link_prepared");
    install_event_sink(std::move(events));

    auto paths = app::AppDataPaths::resolve();
    if (!paths) return std::unexpected(paths.error().text());

    app::startup_mark("app_data_dir_ready");
    app::init_logging(paths->data_dir);
    app::startup_mark("logging_init");

    std::unique_ptr<Core> core(new Core(std::move(*paths)));
    // The recording's warnings reach the page through these before any
    // recording can start.
    recording::start_recording_event_bridges(std::make_shared<platform::DesktopNotifier>());
    commands::register_all_commands(core->dispatcher_);
    return core;
}

}  // namespace vantrel
