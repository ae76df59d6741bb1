#include "flows/queue_delivery.h"

#include <fmt/format.h>

#include "app/console.h"
#include "flows/recording_control.h"
#include "queue/queue_run.h"

namespace vantrel::flows {
namespace {

constexpr const char* kOffline = "offline";
constexpr const char* kRunShuttingDown = "shutting down";

bool probe_says_online(AppState& state) {
    refresh_online_status(state);
    return state.online.get();
}

// The hooks of a holder: its saves publish the queue's counts, so the
// status stays current through a long run.
queue::RunHooks hooks_for(AppState& state, const queue::QueueHandle::Guard& held) {
    return queue::RunHooks{state.stop_token(), [&held] { held.publish_counts(); }};
}

}  // namespace

std::expected<std::vector<queue::QueueJob>, app::AppError> process_queue(AppState& state) {
    if (!probe_says_online(state)) return std::unexpected(app::AppError::api(kOffline));
    auto held = state.queue->lock(state.stop_token());
    if (!held) return std::unexpected(app::AppError::queue(kRunShuttingDown));

    auto jobs = queue::process_jobs(**held, state.api, hooks_for(state, *held));
    if (!jobs) return std::unexpected(app::AppError::queue(jobs.error().text()));
    // The result of the last job that is done, whenever it was done.
    for (auto job = jobs->rbegin(); job != jobs->rend(); ++job) {
        if (job->status != queue::JobStatus::Done) continue;
        if (job->result) state.last_result.set(job->result);
        break;
    }
    return std::move(*jobs);
}

std::expected<std::optional<queue::QueueJob>, app::AppError> retry_single_job(AppState& state,
                                                                              std::string_view job_id) {
    if (!probe_says_online(state)) return std::unexpected(app::AppError::api(kOffline));
    auto held = state.queue->lock(state.stop_token());
    if (!held) return std::unexpected(app::AppError::queue(kRunShuttingDown));

    auto job = queue::retry_job(**held, state.api, job_id, hooks_for(state, *held));
    if (!job) return std::unexpected(app::AppError::queue(job.error().text()));
    if (*job && (*job)->status == queue::JobStatus::Done && (*job)->result) state.last_result.set((*job)->result);
    return std::move(*job);
}

void upload_queue_after_stop(const std::shared_ptr<AppState>& state, std::stop_token stop) {
    // The backend hears of the live session's withdrawal and of the stop
    // before the delivery, as it always has.
    if (auto notices = state->stop_notices.get()) notices->wait();
    refresh_online_status(*state);
    if (!state->online.get() || stop.stop_requested()) return;  // the background sync takes it from here
    if (auto run = process_queue(*state); !run)
        app::print_err(fmt::format("⚠️ [CORIX] retry_queue arrière-plan: {}", run.error().text()));
}

}  // namespace vantrel::flows
