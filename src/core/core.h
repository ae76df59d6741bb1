#pragma once
// The core brought up the way the program starts, minus the windows: the
// command dispatcher with every command registered, the task runner, the
// shared application state and the long-lived tasks. The desktop program and
// the harness both start it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/data_paths.h"
#include "app/event_sink.h"
#include "app/instance_lock.h"
#include "backend/api_client.h"
#include "backend/backend_settings.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/worker_pool.h"
#include "desktop/oauth_listener.h"
#include "queue/queue_handle.h"

namespace vantrel {

// Task commands run on at least this many threads, and at most on this many
// when commands wait (see commands/worker_pool.h).
inline constexpr unsigned kCommandThreads = 4;
inline constexpr unsigned kMaxCommandThreads = 64;

struct CoreOptions {
    // The rhythm of the recording session's heartbeat (the harness shortens it for tests).
    std::chrono::steady_clock::duration heartbeat_interval = backend::kHeartbeatInterval;
    // The rhythm of the background synchronisation (the harness shortens it for tests).
    std::chrono::steady_clock::duration sync_period = std::chrono::seconds(15);
    // How long after start-up the recovery of interrupted recordings begins
    // (the harness shortens it for tests).
    std::chrono::steady_clock::duration recovery_delay = std::chrono::seconds(3);
    // How the uploads pace their requests (the harness shortens it for tests).
    backend::UploadPacing upload_pacing{};
    // Brings the main window forward when a refused launch hands over to
    // this instance or a sign-in in the browser is done (called from the
    // wake watcher's or the sign-in listener's thread); none without windows.
    std::function<void()> present_main_window;
    // Whether the main window is visible, focused and not minimised, asked
    // from any thread; none without windows (always false).
    std::function<bool()> main_window_in_front;
    // How long the sign-in listener waits for a silent connection (the
    // harness shortens it for tests).
    std::chrono::milliseconds oauth_read_timeout = desktop::kOAuthReadTimeout;
    // The /proc tree meeting detection reads (the harness points it
    // elsewhere for tests).
    std::filesystem::path proc_root = "/proc";
};

// Why Core::start brought nothing up.
struct StartFailure {
    // Another instance owns the data folder and was handed this launch:
    // not a failure, the process ends with exit code 0.
    bool handed_over = false;
    std::string text;  // what failed, when it is a failure

    int exit_code() const { return handed_over ? 0 : 1; }
};

class Core {
public:
    // Starts the start-up clock, installs the panic hook and `events` as the
    // process-wide event sink, resolves the data folders, takes the instance
    // lock, starts logging and brings up every subsystem. A launch refused
    // by the lock has left "wake.json" for the running instance and is
    // handed over; any other failure carries the text the start-up reports.
    static std::expected<std::unique_ptr<Core>, StartFailure> start(std::shared_ptr<EventSink> events,
                                                                    CoreOptions options = {});
    // Stops what waits (task commands on the network or the queue, the
    // heartbeat) instead of waiting it out, lets the task commands end, then
    // stops and joins the named tasks; the instance lock goes last.
    ~Core();

    const app::AppDataPaths& paths() const { return state_->paths; }
    const backend::ApiClient& api() const { return state_->api; }
    // The job queue, loaded from the data folder at start-up.
    const std::shared_ptr<queue::QueueHandle>& queue() const { return state_->queue; }
    const std::shared_ptr<commands::AppState>& state() const { return state_; }

    const commands::CommandDispatcher& dispatcher() const { return dispatcher_; }
    commands::CommandDispatcher& dispatcher() { return dispatcher_; }
    // Waits for every task command handed in so far.
    void wait_for_tasks() { tasks_.wait_idle(); }

private:
    Core(app::InstanceLock instance_lock, std::shared_ptr<commands::AppState> state);

    app::InstanceLock instance_lock_;
    std::shared_ptr<commands::AppState> state_;
    commands::WorkerPool tasks_;
    commands::CommandDispatcher dispatcher_;
};

}  // namespace vantrel
