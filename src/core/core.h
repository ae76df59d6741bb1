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
#include "commands/dispatcher.h"
#include "commands/worker_pool.h"
#include "desktop/oauth_listener.h"
#include "flows/app_state.h"
#include "queue/queue_handle.h"

namespace vantrel {

// Task commands run on at least this many threads, and at most on this many
// when commands wait (see commands/worker_pool.h).
inline constexpr unsigned kCommandThreads = 4;
inline constexpr unsigned kMaxCommandThreads = 64;

// What a front end does at its places in the start-up sequence.
struct FrontEndSteps {
    // Right after the instance lock is taken.
    std::function<void()> after_instance_lock;
    // After the wake watcher, before the recovery scan: the deep-link handler.
    std::function<void()> deep_links;
};

// The first steps of the process, before anything else: the start-up clock,
// the panic hook, the "deep_link_prepared" mark, and the removal of a
// "vantrel.lock" an older version left in the data folder.
void prepare_process();

struct CoreOptions {
    // The rhythm of the recording session's heartbeat (the harness shortens it for tests).
    std::chrono::steady_clock::duration heartbeat_interval = backend::kHeartbeatInterval;
    // The rhythm of the background synchronisation (the harness shortens it for tests).
    std::chrono::steady_clock::duration sync_period = std::chrono::seconds(15);
    // The first wait before failed uploads are tried again while online (it
    // doubles after each try; the harness shortens it for tests).
    std::chrono::steady_clock::duration failed_retry_base = std::chrono::seconds(30);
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
    // The /proc tree meeting detection reads (the harness and a test build
    // point it elsewhere).
    std::filesystem::path proc_root = "/proc";
    // The time spent suspended since boot, as the wake monitor reads it;
    // none: the system's (a test build adds to it).
    std::function<std::chrono::nanoseconds()> suspended_time;
    // The end-of-meeting watchers' time; none: the real one (a test build
    // runs it faster).
    std::shared_ptr<app::TaskClock> meeting_end_clock;
    // The front end's own steps, run at their places in the start-up; none
    // for the harness.
    FrontEndSteps front_end;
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
    // The start-up sequence, after prepare_process: the banner, `events` as
    // the process-wide event sink, the data folders, the instance lock,
    // logging and every subsystem with its long-lived tasks, the commands
    // registered last. A launch refused by the lock has left "wake.json" for
    // the running instance and is handed over; any other failure carries
    // the text the start-up reports.
    static std::expected<std::unique_ptr<Core>, StartFailure> start(std::shared_ptr<EventSink> events,
                                                                    CoreOptions options = {});
    // Stops what waits (task commands on the network or the queue, the
    // heartbeat) instead of waiting it out, lets the task commands end, then
    // stops and joins the named tasks; the instance lock goes last.
    ~Core();
    // The same, for a front end that ends the process right after, while
    // its own threads may still use the dispatcher. Safe to call more than
    // once.
    void shut_down();

    const app::AppDataPaths& paths() const { return state_->paths; }
    const backend::ApiClient& api() const { return state_->api; }
    // The job queue, loaded from the data folder at start-up.
    const std::shared_ptr<queue::QueueHandle>& queue() const { return state_->queue; }
    const std::shared_ptr<flows::AppState>& state() const { return state_; }

    const commands::CommandDispatcher& dispatcher() const { return dispatcher_; }
    commands::CommandDispatcher& dispatcher() { return dispatcher_; }
    // Waits for every task command handed in so far.
    void wait_for_tasks() { tasks_.wait_idle(); }

    // At a normal end of the program: a running recording is stopped (its
    // files finalised and repaired, nothing queued), then the instance lock
    // is released. Safe to call more than once.
    void finish_recording_at_exit();
    // Before a quick exit: the capture of a running recording ends and its
    // WAV files are closed (no merge, no job), waiting at most `budget` in
    // all; then the instance lock is released. The process ends right after.
    void end_capture_before_quick_exit(std::chrono::milliseconds budget);

private:
    Core(app::InstanceLock instance_lock, std::shared_ptr<flows::AppState> state);

    app::InstanceLock instance_lock_;
    std::shared_ptr<flows::AppState> state_;
    commands::WorkerPool tasks_;
    commands::CommandDispatcher dispatcher_;
};

}  // namespace vantrel
