#include "core/core.h"

#include "app/console.h"
#include "app/logging.h"
#include "backend/backend_settings.h"
#include "platform/http_client.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "app/tasks.h"
#include "app/user_warnings.h"
#include "commands/all_commands.h"
#include "platform/notifications.h"
#include "recording/recording_events.h"

namespace vantrel {

Core::Core(app::AppDataPaths paths, backend::ApiClient api, std::shared_ptr<queue::QueueHandle> queue)
    : paths_(std::move(paths)), api_(std::move(api)), queue_(std::move(queue)), tasks_(4), dispatcher_(tasks_) {}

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

    auto http = platform::HttpClient::create(backend::shared_http_settings());
    if (!http) return std::unexpected("Failed to create HTTP client: " + http.error());
    app::print_out("🌐 [HTTP] Client HTTP configuré avec timeout 30min (gros uploads)");
    auto api = backend::ApiClient::create(std::move(*http));

    // The job queue: a file that cannot be read stops the start-up; jobs
    // whose audio file is gone are dropped (a failed save of that is left
    // to the next save).
    auto store = queue::QueueStore::load(paths->queue_path, paths->audio_dir);
    if (!store) return std::unexpected(store.error().text());
    (void)store->purge_missing_files();
    auto queue = std::make_shared<queue::QueueHandle>(std::move(*store));

    std::unique_ptr<Core> core(new Core(std::move(*paths), std::move(api), queue));
    // The recording's warnings reach the page through these before any
    // recording can start.
    recording::start_recording_event_bridges(std::make_shared<platform::DesktopNotifier>());
    app::install_user_warning_handler(recording::report_mic_error);
    commands::register_all_commands(core->dispatcher_, std::move(queue));
    return core;
}

}  // namespace vantrel
