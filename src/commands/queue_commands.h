#pragma once

#include <memory>

#include "commands/dispatcher.h"
#include "queue/queue_handle.h"

namespace vantrel::commands {

// list_jobs, delete_job {jobId}, purge_successful, get_queue_storage_summary
// (task commands on the queue's lock) and take_queue_load_warning.
void register_queue_commands(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue);

}  // namespace vantrel::commands
