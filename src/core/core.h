#pragma once
// The core brought up the way the program starts, minus the windows: the
// command dispatcher with every command registered, the task runner, and each
// subsystem's state. The desktop program and the harness both start it.

#include <expected>
#include <memory>
#include <string>

#include "app/data_paths.h"
#include "app/event_sink.h"
#include "backend/api_client.h"
#include "commands/dispatcher.h"
#include "commands/worker_pool.h"
#include "queue/queue_handle.h"

namespace vantrel {

class Core {
public:
    // Starts the start-up clock, installs the panic hook and `events` as the
    // process-wide event sink, resolves the data folders, starts logging and
    // brings up every subsystem; a failure is the text the start-up reports.
    static std::expected<std::unique_ptr<Core>, std::string> start(std::shared_ptr<EventSink> events);
    // Waits for the task commands, then stops and joins the named tasks.
    ~Core();

    const app::AppDataPaths& paths() const { return paths_; }
    const backend::ApiClient& api() const { return api_; }
    // The job queue, loaded from the data folder at start-up.
    const std::shared_ptr<queue::QueueHandle>& queue() const { return queue_; }

    const commands::CommandDispatcher& dispatcher() const { return dispatcher_; }
    commands::CommandDispatcher& dispatcher() { return dispatcher_; }
    // Waits for every task command handed in so far.
    void wait_for_tasks() { tasks_.wait_idle(); }

private:
    Core(app::AppDataPaths paths, backend::ApiClient api, std::shared_ptr<queue::QueueHandle> queue);

    app::AppDataPaths paths_;
    backend::ApiClient api_;
    std::shared_ptr<queue::QueueHandle> queue_;
    commands::WorkerPool tasks_;
    commands::CommandDispatcher dispatcher_;
};

}  // namespace vantrel
