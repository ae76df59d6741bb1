#include "core/core.h"

#include <fmt/format.h>
#include <thread>

#include "app/console.h"
#include "app/data_dir_location.h"
#include "app/logging.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "app/tasks.h"
#include "app/user_warnings.h"
#include "app/wake_handoff.h"
#include "backend/recording_session_calls.h"
#include "commands/all_commands.h"
#include "commands/command_table.h"
#include "commands/detection_commands.h"
#include "commands/system_integration_commands.h"
#include "config/update_install.h"
#include "desktop/image_cache.h"
#include "desktop/oauth_request.h"
#include "flows/background_sync.h"
#include "flows/recording_control.h"
#include "flows/startup_recovery.h"
#include "platform/executable_path.h"
#include "platform/http_client.h"
#include "platform/notifications.h"
#include "platform/processes.h"
#include "queue/network.h"
#include "recording/power_monitor.h"
#include "recording/recording_events.h"

namespace vantrel {

Core::Core(app::InstanceLock instance_lock, std::shared_ptr<flows::AppState> state)
    : instance_lock_(std::move(instance_lock)),
      state_(std::move(state)),
      tasks_(kCommandThreads, kMaxCommandThreads),
      dispatcher_(tasks_) {
    // Every command reaches the page under its contract.
    dispatcher_.check_registrations_with(commands::registration_fault);
}

Core::~Core() { shut_down(); }

void Core::shut_down() {
    state_->request_shutdown();
    // Task commands still running use the subsystems: let them finish first
    // (their waits have just been cut short).
    tasks_.wait_idle();
    app::stop_all_tasks();
    // Only now may another instance take the data folder.
    app::release_instance_lock(instance_lock_);
}

void Core::finish_recording_at_exit() {
    state_->recorder.with([](recording::Recorder& recorder) {
        if (!recorder.is_recording()) return;
        app::print_err("[EXIT] 🛑 Recording actif au shutdown — flush en cours");
        // Finalised and repaired, never queued: the next start's recovery
        // scan takes the files up.
        (void)recorder.stop();
        app::print_err("[EXIT] ✅ WAV flushed proprement");
    });
    app::release_instance_lock(instance_lock_);
}

void Core::end_capture_before_quick_exit(std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    if (state_->recorder_is_recording()) {
        // On a task of its own, so that a capture thread slow to end costs
        // at most the budget: the process ends then whatever it is doing.
        auto state = state_;
        auto ending = app::spawn_named_task("quit-capture-end", [state, budget](std::stop_token) {
            (void)state->recorder.try_with_for(budget, [](recording::Recorder& recorder) {
                // The captures end and their files are closed; the
                // recovery scan of the next start repairs and queues them.
                if (recorder.is_recording()) recorder.force_cleanup();
                return true;
            });
        });
        while (!ending.finished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app::release_instance_lock(instance_lock_);
}

namespace {

std::unexpected<StartFailure> failure(std::string text) {
    return std::unexpected(StartFailure{false, std::move(text)});
}

// Every line is flushed as it is printed (app/console.h).
const std::string kRule(40, '=');

void print_banner() {
    app::print_out(kRule);
    app::print_out("       VANTREL DESKTOP STARTING");
    app::print_out(kRule);
}

// Nothing is asked of the system here: the microphone is never behind a
// consent on this desktop and the system audio needs none.
void print_permissions_summary() {
    app::print_out("\n[STARTUP] Checking permissions...\n");
    app::print_out("[PERMISSIONS] Installing notification delegate (no prompt)...");
    app::print_out("\n" + kRule);
    app::print_out("       PERMISSIONS SUMMARY");
    app::print_out(kRule);
    app::print_out("  Microphone:       ✅ aucune autorisation à demander");
    app::print_out("  Son du système:   ✅ aucune autorisation à demander (moniteur PulseAudio)");
    app::print_out(kRule + "\n");
}

void run_step(const std::function<void()>& step) {
    if (step) step();
}

}  // namespace

void prepare_process() {
    app::startup_init();
    app::install_panic_hook();
    app::startup_mark("deep_link_prepared");
    // Older versions kept a "vantrel.lock" beside the pid file; it means
    // nothing now. Nothing is created to find out where it would be.
    if (auto data_dir = app::data_dir_location()) platform::remove_quietly(*data_dir / "vantrel.lock");
}

std::expected<std::unique_ptr<Core>, StartFailure> Core::start(std::shared_ptr<EventSink> events, CoreOptions options) {
    // Files changed from now on are this process's own, never a crash's leftovers.
    const auto process_started = std::chrono::system_clock::now();
    print_banner();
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
    run_step(options.front_end.after_instance_lock);
    print_permissions_summary();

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
    (void)flows::load_recording_session(*paths);

    auto notifier = std::make_shared<platform::DesktopNotifier>();
    flows::AppStateSettings settings;
    settings.probe_url = queue::probe_url_from_environment();
    settings.notifier = notifier;
    settings.proc_root = options.proc_root;
    settings.meeting_end_clock = options.meeting_end_clock;
    settings.main_window_in_front = options.main_window_in_front;
    auto state = flows::new_app_state(std::move(*paths), std::move(api), std::move(queue), std::move(settings));
    const auto wake_folder = state->paths.data_dir;
    std::unique_ptr<Core> core(new Core(std::move(*instance_lock), state));

    commands::start_meeting_detection(state, commands::live_detection_world(state));
    app::print_out("✅ Détecteur d'apps de visio démarré (sans utiliser le micro)");
    flows::BackgroundSyncSettings sync;
    sync.period = options.sync_period;
    sync.failed_retry_base = options.failed_retry_base;
    flows::start_background_sync(state, std::move(sync));
    app::print_out("✅ Background sync démarré (auto-retry uploads toutes les 15s)");
    app::spawn_named_task("heartbeat", [state, interval = options.heartbeat_interval](std::stop_token stop) {
        backend::run_heartbeat(
            state->api, [&state] { return flows::current_session_target(*state); }, interval, stop);
    });
    app::print_out("✅ Heartbeat /api/recordings/heartbeat lancé (30s)");
    // The recording's warnings reach the page through these; no recording
    // can start before the commands are registered below.
    recording::start_recording_event_bridges(notifier);
    app::install_user_warning_handler(recording::report_mic_error);
    app::print_out("✅ Bridge erreurs micro → Corix events configuré");
    app::print_out("✅ Bridge son système watchdog → Corix events configuré");
    app::print_out("✅ Bridge mic device hotplug → Corix events configuré");
    app::print_out("✅ Bridge fin-de-réunion → Corix events configuré");
    recording::PowerMonitorWorld wake_world;
    wake_world.is_recording = [state] { return state->recorder_is_recording(); };
    wake_world.notifier = notifier;
    if (options.suspended_time) wake_world.suspended_time = options.suspended_time;
    recording::start_power_monitor(std::move(wake_world));
    app::print_out("✅ Power monitor (sleep/wake) configuré");
    app::startup_mark("backend_ready");

    commands::SystemIntegrationServices integration{std::move(image_cache), {}};
    integration.oauth.present_main_window = options.present_main_window;
    integration.oauth.read_timeout = options.oauth_read_timeout;
    // The browser comes back from the backend's sign-in pages.
    if (auto origin = desktop::header_origin(state->api.base_url)) integration.oauth.sign_in_origins.push_back(*origin);
    app::spawn_named_task("wake-watcher",
                          [wake_folder, present = std::move(options.present_main_window)](std::stop_token stop) {
                              app::run_wake_watcher(stop, wake_folder, present);
                          });
    app::print_out("✅ Wake watcher (single-instance) configuré");
    run_step(options.front_end.deep_links);
    flows::RecoverySettings recovery;
    recovery.process_started = process_started;
    recovery.delay = options.recovery_delay;
    flows::start_startup_recovery(state, recovery);
    // What an interrupted update left, and, once an updated version runs,
    // the version before it.
    app::spawn_named_task(
        "update-tidy", [install = config::InstallFolder::in_data_folder(wake_folder)](std::stop_token) {
            auto running = platform::own_executable_path();
            if (!running) return;
            const auto report = config::tidy_install_folder(install, *running);
            if (report.partial_removed > 0)
                app::print_out(fmt::format("[UPDATER] 🧹 {} installation(s) interrompue(s) supprimée(s)",
                                           report.partial_removed));
            if (report.versions_removed > 0)
                app::print_out(
                    fmt::format("[UPDATER] 🧹 {} ancienne(s) version(s) supprimée(s)", report.versions_removed));
        });
    app::print_out("✅ Scan de récupération audio planifié au démarrage");

    // From here on the commands reach the shared state.
    commands::register_all_commands(core->dispatcher_, std::move(state));
    commands::register_system_integration_commands(core->dispatcher_, std::move(integration));
    return core;
}

}  // namespace vantrel
