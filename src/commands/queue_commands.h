#pragma once

#include <memory>
#include <stop_token>

#include "commands/dispatcher.h"
#include "flows/app_state.h"
#include "queue/queue_handle.h"

namespace vantrel::commands {

// list_jobs, delete_job {jobId}, purge_successful, get_queue_storage_summary
// (task commands on the queue's lock) and take_queue_load_warning. A stop
// request on `stop` (shutdown) ends their waits for the queue: they reject.
void register_queue_commands(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue,
                             std::stop_token stop = {});

// retry_queue and retry_single_job {jobId}: task commands that upload, and
// so hold the queue for as long as the uploads take.
void register_queue_run_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state);

}  // namespace vantrel::commands
