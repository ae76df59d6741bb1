/*
 * Answers both queue-run calls with the same API error, without looking at the state or the job
 * id.
 */
#include "commands/queue_run.h"

namespace vantrel::commands {

std::expected<std::vector<queue::QueueJob>, app::AppError> process_queue(AppState&) {
    return std::unexpected(app::AppError::api("queue run not available yet"));
}

std::expected<std::optional<queue::QueueJob>, app::AppError> retry_single_job(AppState&, std::string_view) {
    return std::unexpected(app::AppError::api("queue run not available yet"));
}

}  // namespace vantrel::commands
