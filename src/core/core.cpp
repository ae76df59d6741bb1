#include "core/core.h"

#include "app/console.h"
#include "app/logging.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "app/tasks.h"
#include "app/user_warnings.h"
#include "backend/recording_session_calls.h"
#include "commands/all_commands.h"
#include "commands/recording_control.h"
#include "platform/http_client.h"
#include "platform/notifications.h"
#include "queue/network.h"
#include "recording/power_monitor.h"
#include "recording/recording_events.h"

namespace vantrel {

Core::Core(std::shared_ptr<commands::AppState> state)
    : state_(std::move(state)), tasks_(kCommandThreads, kMaxCommandThreads), dispatcher_(tasks_) {}

Core::~Core() {
    state_->request_shutdown();
    // Task commands still running use the subsystems: let them finish first
    // (their waits have just been cut short).
    tasks_.wait_idle();
    app::stop_all_tasks();
}

std::expected<std::unique_ptr<Core>, std::string> Core::start(std::shared_ptr<EventSink> events, CoreOptions options) {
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

    // A session file left by an interrupted recording loses any token an
    // older version stored in it; the start-up recovery reads the rest.
    (void)commands::load_recording_session(*paths);

    commands::AppStateSettings settings;
    settings.probe_url = queue::probe_url_from_environment();
    auto state = commands::new_app_state(std::move(*paths), std::move(api), std::move(queue), std::move(settings));
    std::unique_ptr<Core> core(new Core(state));

    // The recording's warnings reach the page through these before any
    // recording can start.
    auto notifier = std::make_shared<platform::DesktopNotifier>();
    recording::start_recording_event_bridges(notifier);
    app::install_user_warning_handler(recording::report_mic_error);
    app::spawn_named_task("heartbeat", [state, interval = options.heartbeat_interval](std::stop_token stop) {
        backend::run_heartbeat(state->api, [&state] { return commands::current_session_target(*state); }, interval,
                               stop);
    });
    recording::PowerMonitorWorld wake_world;
    wake_world.is_recording = [state] { return state->recorder_is_recording(); };
    wake_world.notifier = notifier;
    recording::start_power_monitor(std::move(wake_world));
    commands::register_all_commands(core->dispatcher_, std::move(state));
    return core;
}

}  // namespace vantrel
