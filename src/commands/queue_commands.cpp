/*
 * Gives the page its view of the upload queue and the means to change or run it. The first group
 * works directly on the queue under its lock, taken with the stop token so that shutdown ends the
 * wait. The second leaves locking to the flows layer, which does the uploads. Commands that may
 * change jobs emit the queue-updated event after their work succeeds.
 */
#include "commands/queue_commands.h"

#include <fmt/format.h>

#include "app/app_error.h"
#include "app/console.h"
#include "flows/queue_delivery.h"
#include "queue/queue_events.h"
#include "queue/queue_load_warning.h"

namespace vantrel::commands {
namespace {

constexpr const char* kShuttingDown = "queue: shutting down";

}  // namespace

void register_queue_commands(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue,
                             std::stop_token stop) {
    // Each body holds the queue's lock for one operation only, and prints,
    // emits and replies after releasing it.
    dispatcher.add<>("list_jobs", CommandKind::Task, {}, [queue, stop]() -> CommandReply {
        auto held = queue->lock(stop);
        if (!held) return std::unexpected(kShuttingDown);
        auto jobs = (*held)->jobs_snapshot();
        // The snapshot was taken by value, so the jobs can be turned into JSON while others use
        // the queue.
        held.reset();
        Json reply = Json::array();
        for (const auto& job : jobs) reply.push_back(Json(job));
        return reply;
    });

    dispatcher.add<std::string>(
        "delete_job", CommandKind::Task, {"jobId"}, [queue, stop](std::string job_id) -> CommandReply {
            app::print_out(fmt::format("🗑️ [CORIX] delete_job called for: {}", job_id));
            auto held = queue->lock(stop);
            if (!held) return std::unexpected(kShuttingDown);
            // There are three outcomes: an error, false when no job has this id, and true when one
            // was removed. Each gets its own reply below.
            auto removed = (*held)->remove_job(job_id);
            held.reset();
            if (!removed) {
                const app::AppError error = app::AppError::queue(removed.error().text());
                // The console gets the debug form of the error, the page the plain text.
                app::print_out(fmt::format("❌ [CORIX] Error deleting job {}: {}", job_id, error.debug_text()));
                return std::unexpected(error.text());
            }
            if (!*removed) {
                app::print_out(fmt::format("⚠️ [CORIX] Job {} not found", job_id));
                return false;
            }
            app::print_out(fmt::format("✅ [CORIX] Job {} deleted", job_id));
            // Sent only after a real removal; an unknown id replies false without an event.
            queue::emit_queue_updated();
            return true;
        });

    dispatcher.add<>("purge_successful", CommandKind::Task, {}, [queue, stop]() -> CommandReply {
        auto held = queue->lock(stop);
        if (!held) return std::unexpected(kShuttingDown);
        auto purged = (*held)->purge_done_jobs();
        held.reset();
        // The queue's error is wrapped in an AppError first, as in delete_job, so both commands
        // reject with text made the same way.
        if (!purged) return std::unexpected(app::AppError::queue(purged.error().text()).text());
        // Sent after every purge that succeeds, even if there was no finished job to remove.
        queue::emit_queue_updated();
        return nullptr;
    });

    dispatcher.add<>("get_queue_storage_summary", CommandKind::Task, {}, [queue, stop]() -> CommandReply {
        auto held = queue->lock(stop);
        if (!held) return std::unexpected(kShuttingDown);
        // Nothing is printed or emitted here, so the lock is not reset by hand: it goes when
        // `held` leaves the body.
        return Json((*held)->storage_summary());
    });

    dispatcher.add<>("take_queue_load_warning", CommandKind::Sync, {}, []() -> CommandReply {
        auto warning = queue::take_queue_load_warning();
        // No warning is a normal case and replies null.
        if (!warning) return nullptr;
        return Json(*warning);
    });
}

// The bodies share ownership of `state`, which keeps it alive for as long as the commands are
// registered.
void register_queue_run_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state) {
    dispatcher.add<>("retry_queue", CommandKind::Task, {}, [state]() -> CommandReply {
        auto jobs = flows::process_queue(*state);
        // On an error the body ends here: no event is sent and no jobs are returned.
        if (!jobs) return std::unexpected(jobs.error().text());
        queue::emit_queue_updated();
        Json reply = Json::array();
        for (const auto& job : *jobs) reply.push_back(Json(job));
        return reply;
    });

    dispatcher.add<std::string>(
        "retry_single_job", CommandKind::Task, {"jobId"}, [state](std::string job_id) -> CommandReply {
            app::print_out(fmt::format("🔄 [CORIX] retry_single_job called for: {}", job_id));
            auto job = flows::retry_single_job(*state, job_id);
            if (!job) {
                app::print_out(fmt::format("❌ [CORIX] Error retrying job {}: {}", job_id, job.error().debug_text()));
                return std::unexpected(job.error().text());
            }
            // `job` has two levels: the outer one was checked for an error above, the inner one is
            // empty when no job has this id.
            if (*job)
                app::print_out(
                    fmt::format("✅ [CORIX] Job {} status: {}", job_id, queue::job_status_name((*job)->status)));
            else app::print_out(fmt::format("⚠️ [CORIX] Job {} not found", job_id));
            // Unlike delete_job, this also sends the event when the job was not found; only an
            // error skips it.
            queue::emit_queue_updated();
            if (!*job) return nullptr;
            return Json(**job);
        });
}

}  // namespace vantrel::commands
