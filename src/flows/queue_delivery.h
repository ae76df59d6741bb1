#pragma once
// Delivering the job queue to the backend on the shared state: the whole
// queue in one run, or one job again at the user's request. Both hold the
// queue's lock for their whole length, uploads included: run them on a task
// of their own or on a task command, never on the main loop.

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "app/app_error.h"
#include "flows/app_state.h"
#include "queue/queue_job.h"

namespace vantrel::flows {

// Probes the connectivity first (offline: Api "offline", nothing touched),
// then uploads every job that is neither done nor given up, one at a time in
// stored order, and leaves the last done job's result in `last_result`.
// The jobs as the run left them, or Queue with the text of a failed save.
std::expected<std::vector<queue::QueueJob>, app::AppError> process_queue(AppState& state);

// Uploads the one job with `job_id` again, after renewing the user's token.
// Nothing when no job has that id.
std::expected<std::optional<queue::QueueJob>, app::AppError> retry_single_job(AppState& state, std::string_view job_id);

// The task "upload-queue-after-stop" that a successful stop starts: once the
// stop's notices to the backend are done (they are bounded by their calls'
// time-outs), and when the connectivity probe says online, one queue run
// (process_queue), whose error
// is only printed; offline, the job waits for the background sync. It runs
// as a supervised task of its own, never on the command workers.
void upload_queue_after_stop(const std::shared_ptr<AppState>& state, std::stop_token stop);

}  // namespace vantrel::flows
