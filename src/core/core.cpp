#include "core/core.h"

#include "app/console.h"
#include "app/logging.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "app/tasks.h"
#include "app/user_warnings.h"
#include "app/wake_handoff.h"
#include "backend/recording_session_calls.h"
#include "commands/all_commands.h"
#include "commands/background_sync.h"
#include "commands/command_table.h"
#include "commands/detection_commands.h"
#include "commands/recording_control.h"
#include "commands/startup_recovery.h"
#include "commands/system_integration_commands.h"
#include "desktop/image_cache.h"
#include "platform/http_client.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "queue/network.h"
#include "recording/power_monitor.h"
#include "recording/recording_events.h"

namespace vantrel {

Core::Core(app::InstanceLock instance_lock, std::shared_ptr<commands::AppState> state)
    : instance_lock_(std::move(instance_lock)),
      state_(std::move(state)), tasks_(kCommandThreads, kMaxCommandThreads), dispatcher_(tasks_) {
    // Every command reaches the page under its contract.
    dispatcher_.check_registrations_with(commands::registration_fault);
}

Core::~Core() {
    state_->request_shutdown();
    // Task commands still running use the subsystems: let them finish first
    // (their waits have just been cut short).
    tasks_.wait_idle();
    app::stop_all_tasks();
    // Only now may another instance take the data folder.
    app::release_instance_lock(instance_lock_);
}

namespace {

std::unexpected<StartFailure> failure(std::string text) { return std::unexpected(StartFailure{false, std::move(text)}); }

}  // namespace

std::expected<std::unique_ptr<Core>, StartFailure> Core::start(std::shared_ptr<EventSink> events, CoreOptions options) {
    // Files changed from now on are this process's own, never a crash's leftovers.
    const auto process_started = std::chrono::system_clock::now();
    app::startup_init();
    app::install_panic_hook();
    app::startup_mark("deep_link_prepared");
    install_event_sink(std::move(events));

    auto paths = app::AppDataPaths::resolve();
    if (!paths) return failure(paths.error().text());

    auto instance_lock = app::acquire_instance_lock(paths->data_dir);
    if (!instance_lock) {
        app::print_err("[INSTANCE-LOCK] ❌ " + instance_lock.error());
        app::write_wake_file(paths->data_dir, platform::own_arguments());
        return std::unexpected(StartFailure{true, {}});
    }
    app::print_out(fmt::format("[INSTANCE-LOCK] ✅ Verrou acquis (PID {})", platform::own_process_id()));

    app::startup_mark("app_data_dir_ready");
    app::init_logging(paths->data_dir);
    app::startup_mark("logging_init");

    auto image_cache = std::make_shared<desktop::ImageCache>();
    desktop::load_image_cache_at_startup(*image_cache);

    auto http = platform::HttpClient::create(backend::shared_http_settings());
    if (!http) return failure("Failed to create HTTP client: " + http.error());
    app::print_out("🌐 [HTTP] Client HTTP configuré avec timeout 30min (gros uploads)");
    auto api = backend::ApiClient::create(std::move(*http));
    api.upload_pacing = options.upload_pacing;

    // The job queue: a file that cannot be read stops the start-up; jobs
    // whose audio file is gone are dropped (a failed save of that is left
    // to the next save).
    auto store = queue::QueueStore::load(paths->queue_path, paths->audio_dir);
    if (!store) return failure(store.error().text());
    (void)store->purge_missing_files();
    auto queue = std::make_shared<queue::QueueHandle>(std::move(*store));

    // A session file left by an interrupted recording loses any token an
    // older version stored in it; the start-up recovery reads the rest.
    (void)commands::load_recording_session(*paths);

    auto notifier = std::make_shared<platform::DesktopNotifier>();
    commands::AppStateSettings settings;
    settings.probe_url = queue::probe_url_from_environment();
    settings.notifier = notifier;
    settings.proc_root = options.proc_root;
    settings.main_window_in_front = options.main_window_in_front;
    auto state = commands::new_app_state(std::move(*paths), std::move(api), std::move(queue), std::move(settings));
    const auto wake_folder = state->paths.data_dir;
    std::unique_ptr<Core> core(new Core(std::move(*instance_lock), state));

    // The recording's warnings reach the page through these before any
    // recording can start.
    recording::start_recording_event_bridges(notifier);
    app::install_user_warning_handler(recording::report_mic_error);
    commands::start_meeting_detection(state, commands::live_detection_world(state));
    app::spawn_named_task("heartbeat", [state, interval = options.heartbeat_interval](std::stop_token stop) {
        backend::run_heartbeat(state->api, [&state] { return commands::current_session_target(*state); }, interval,
                               stop);
    });
    commands::BackgroundSyncSettings sync;
    sync.period = options.sync_period;
    commands::start_background_sync(state, std::move(sync));
    commands::SystemIntegrationServices integration{std::move(image_cache), {}};
    integration.oauth.present_main_window = options.present_main_window;
    integration.oauth.read_timeout = options.oauth_read_timeout;
    app::spawn_named_task("wake-watcher", [wake_folder, present = std::move(options.present_main_window)](
                                              std::stop_token stop) { app::run_wake_watcher(stop, wake_folder, present); });
    app::print_out("✅ Wake watcher (single-instance) configuré");
    recording::PowerMonitorWorld wake_world;
    wake_world.is_recording = [state] { return state->recorder_is_recording(); };
    wake_world.notifier = notifier;
    recording::start_power_monitor(std::move(wake_world));
    commands::RecoverySettings recovery;
    recovery.process_started = process_started;
    recovery.delay = options.recovery_delay;
    commands::start_startup_recovery(state, recovery);
    commands::register_all_commands(core->dispatcher_, std::move(state));
    commands::register_system_integration_commands(core->dispatcher_, std::move(integration));
    return core;
}

}  // namespace vantrel
