/*
 * Moves queued recordings to the backend through a periodic cycle. run waits one period, then
 * run_cycle probes the network, retries a pending merge, counts jobs under the queue lock and
 * picks at most one of two retries. A reconnection with pending jobs leads to
 * auto_retry_pending_jobs, which re-queues failed jobs before running the queue; otherwise
 * retry_failed_after_back_off may start a plain queue run. Both end in process_queue. The last
 * online state, the retry gate and the back-off times carry over between cycles and are touched by
 * the cycle alone, while the running flag is shared with the back-off's task.
 */
#include "flows/background_sync.h"

#include <fmt/format.h>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/tasks.h"
#include "app/utc_time.h"
#include "audio/wav_16k_copy.h"
#include "flows/pending_merge.h"
#include "flows/queue_delivery.h"
#include "flows/recording_control.h"
#include "platform/files.h"
#include "recording/set_aside.h"

namespace vantrel::flows {
namespace {

using Json = nlohmann::ordered_json;
using queue::JobStatus;

constexpr std::string_view kNotReuploadable = "Audio non ré-uploadable (fichier absent ou trop volumineux)";

// French takes the plural from 2 on, so 0 and 1 both give an empty suffix.
std::string plural(std::uint64_t count) { return count >= 2 ? "s" : ""; }

void send_sync_status(std::string_view status, std::uint64_t pending_count) {
    emit_event("sync-status", Json{{"status", status}, {"pending_count", pending_count}});
}

// The file a failed job is re-uploaded from, or nothing when it cannot be.
std::optional<std::string> reupload_path(const app::AppDataPaths& paths, const std::string& file_path) {
    if (!platform::path_exists(file_path)) return std::nullopt;
    std::filesystem::path file = file_path;
    // A failed or empty downsample is not fatal: the original file goes on to the size guard. The
    // copy is made before that guard, so a recording too large at its own rate can still pass at
    // 16 kHz.
    if (auto copy = audio::downsample_to_16k(file); copy && *copy) file = **copy;
    if (!recording::quarantine_oversized_wav(paths, file)) return std::nullopt;
    return file.string();
}

// How many of `jobs` this run left done and failed: the jobs it stamped
// (a job done or failed before the run, untouched by it, counts in neither).
std::pair<std::uint64_t, std::uint64_t> outcome_counts(const std::vector<queue::QueueJob>& jobs,
                                                       app::UtcTime run_started) {
    std::uint64_t done = 0, failed = 0;
    for (const auto& job : jobs) {
        // A stamp equal to the start counts as this run's. With a start at 10:00:00, a job stamped
        // 09:59:59 is skipped and one stamped 10:00:00 is counted.
        if (job.updated_at < run_started) continue;
        if (job.status == JobStatus::Done) ++done;
        else if (job.status == JobStatus::Failed) ++failed;
    }
    return {done, failed};
}

}  // namespace

std::string lost_connection_body(std::uint64_t count) {
    return fmt::format("{} enregistrement{} sauvegardé{} localement. Upload automatique à la reconnexion.", count,
                       plural(count), plural(count));
}
std::string uploaded_body(std::uint64_t count) {
    return fmt::format("{} enregistrement{} uploadé{} avec succès.", count, plural(count), plural(count));
}
std::string failed_upload_body(std::uint64_t count) {
    return fmt::format("{} enregistrement{} n'a pas pu être uploadé. Ouvrez Vantrel → Récupérer.", count,
                       plural(count));
}

// Copies ids and paths instead of keeping pointers, so the caller can let go of the queue lock and
// still use the result.
std::vector<ReattemptEntry> collect_failed_unrecovered(const std::vector<queue::QueueJob>& jobs) {
    std::vector<ReattemptEntry> entries;
    for (const auto& job : jobs)
        if (job.status == JobStatus::Failed && !job.auto_recovered && !queue::is_held(job))
            entries.push_back({job.id, job.file_path});
    return entries;
}

std::expected<std::uint64_t, app::AppError> reattempt_failed_jobs(AppState& state,
                                                                  const std::function<void()>& between_phases) {
    std::vector<ReattemptEntry> entries;
    {
        auto held = state.queue->lock(state.stop_token());
        if (!held) return std::unexpected(app::AppError::queue("shutting down"));
        entries = collect_failed_unrecovered((*held)->jobs);
    }
    if (entries.empty()) return 0;

    // The slow file work, with the queue free.
    std::vector<std::optional<std::string>> decisions;
    // One decision per entry in the same order, refused files included, because the second locked
    // phase pairs the two vectors by index.
    for (const auto& entry : entries) decisions.push_back(reupload_path(state.paths, entry.file_path));
    if (between_phases) between_phases();

    auto held = state.queue->lock(state.stop_token());
    if (!held) return std::unexpected(app::AppError::queue("shutting down"));
    std::uint64_t requeued = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The queue was unlocked during the file work, so each job is looked up again by id; one
        // that has gone since is passed over.
        queue::QueueJob* job = (*held)->find_job(entries[i].id);
        if (!job) continue;
        const std::optional<std::string>& path = decisions[i];
        if (job->status != JobStatus::Failed) {
            // Handled meanwhile (uploaded, or being uploaded): not reset. A
            // job still naming a source that the 16 kHz copy replaced is
            // pointed at the copy.
            if (path && job->file_path == entries[i].file_path && *path != job->file_path &&
                !platform::path_exists(job->file_path))
                job->file_path = *path;
            continue;
        }
        // Set whether or not the file can be uploaded: a refused job has used its one fresh start
        // too, and collect_failed_unrecovered leaves it out from now on.
        job->auto_recovered = true;
        if (path) {
            job->file_path = *path;
            job->status = JobStatus::Pending;
            job->retries = 0;
            job->last_error.reset();
            job->updated_at = app::utc_now();
            ++requeued;
        } else {
            job->last_error = std::string(kNotReuploadable);
        }
    }
    // Saves even when nothing was requeued, since flags, error texts and repointed paths may have
    // changed. It runs once for the whole batch, with the lock still held.
    if (auto saved = (*held)->persist(); !saved) return std::unexpected(app::AppError::queue(saved.error().text()));
    held.reset();
    if (requeued > 0)
        app::print_out(fmt::format("♻️ [RECOVERY] {} job(s) Failed remis en file (auto-récupération)", requeued));
    return requeued;
}

void auto_retry_pending_jobs(AppState& state, std::uint64_t pending_count,
                             const std::function<void()>& between_phases) {
    // A failed re-attempt is only logged. The queue run below still goes ahead for the jobs
    // already pending.
    if (auto reattempted = reattempt_failed_jobs(state, between_phases); !reattempted)
        app::print_err(fmt::format("[BACKGROUND_SYNC] reattempt_failed_jobs: {}", reattempted.error().text()));

    // Taken after the re-attempt, so the counts cover only what the queue run stamps. A job just
    // refused for its file keeps its old updated_at and is not reported as failed unless that run
    // stamps it.
    const app::UtcTime run_started = app::utc_now();
    auto jobs = process_queue(state);
    if (!jobs) {
        app::print_out(fmt::format("[BACKGROUND_SYNC] Auto-retry échoué: {}", jobs.error().text()));
        send_sync_status("pending_manual_upload", pending_count);
        return;
    }
    auto [done, failed] = outcome_counts(*jobs, run_started);
    app::print_out(fmt::format("[BACKGROUND_SYNC] Auto-retry terminé: {} réussi(s), {} échoué(s)", done, failed));
    emit_event("sync-status",
               Json{{"status", failed == 0 ? "all_uploaded" : "partial_upload"}, {"done", done}, {"failed", failed}});
    if (done > 0) state.notify("Vantrel — Enregistrement(s) uploadé(s)", uploaded_body(done));
    if (failed > 0) state.notify("Vantrel — Échec upload", failed_upload_body(failed));
}

BackgroundSync::BackgroundSync(std::shared_ptr<AppState> state, BackgroundSyncSettings settings)
    : state_(std::move(state)), settings_(std::move(settings)), failed_retry_wait_(settings_.failed_retry_base) {}

// The first cycle that sees a retryable job only sets the due time; a later cycle starts the run.
// From a 30 s base the waits go 30, 60, 120, 240, 480 and then 600 s, where doubling would give
// 960.
void BackgroundSync::retry_failed_after_back_off(bool online, std::size_t retryable) {
    if (retryable == 0) {
        failed_retry_due_.reset();
        failed_retry_wait_ = settings_.failed_retry_base;
        return;
    }
    if (!online) return;  // the reconnection's retry takes them
    const auto now = std::chrono::steady_clock::now();
    if (!failed_retry_due_) {
        failed_retry_due_ = now + failed_retry_wait_;
        return;
    }
    // The exchange is reached only once the wait is over, and it tests and raises the flag in one
    // step. If an earlier run is still going, this returns before the wait is doubled, and the
    // next cycle asks again.
    if (now < *failed_retry_due_ || failed_retry_running_->exchange(true)) return;
    failed_retry_wait_ = std::min<std::chrono::steady_clock::duration>(failed_retry_wait_ * 2, kFailedRetryCap);
    failed_retry_due_ = now + failed_retry_wait_;
    app::print_out(fmt::format("[BACKGROUND_SYNC] {} job(s) en échec → nouvel essai", retryable));
    // The queue run, as every delivery: each job once, by the same road.
    app::spawn_named_task("failed-retry", [state = state_, running = failed_retry_running_](std::stop_token) {
        // The task holds the state and the flag through shared pointers, not through this object,
        // so it may outlive the BackgroundSync that started it.
        if (auto run = process_queue(*state); !run)
            app::print_out(fmt::format("[BACKGROUND_SYNC] Nouvel essai échoué: {}", run.error().text()));
        // Lowered after success and failure alike; left up, it would block every later back-off
        // retry.
        running->store(false);
    });
}

std::uint64_t BackgroundSync::now_secs() const {
    if (settings_.wall_seconds) return settings_.wall_seconds();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // Clamped before the cast, because a negative count would turn into a huge unsigned number.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void BackgroundSync::run_cycle() {
    AppState& state = *state_;
    const bool online = refresh_online_status(state);

    if (retry_pending_merge(state, merge_free_at_failure_) == PendingMergeStep::Queued && online)
        app::spawn_named_task("upload-after-merge",
                              [state = state_](std::stop_token stop) { upload_queue_after_stop(state, stop); });

    std::uint64_t pending_count = 0;
    std::size_t retryable = 0;  // failed jobs the queue may still try
    {
        // The lock covers the counting only. A start_retry hook may run the retry inside this
        // call, and reattempt_failed_jobs takes the same lock.
        auto held = state.queue->lock(state.stop_token());
        if (!held) return;  // shutting down
        pending_count = queue::count_jobs(**held).pending_queue_count;
        for (const auto& job : (*held)->jobs)
            retryable += job.status == JobStatus::Failed && job.retries < queue::MAX_JOB_RETRIES &&
                         !queue::is_held(job);
    }
    if (!online || pending_count > 0)
        app::print_out(fmt::format("[BACKGROUND_SYNC] Status: {}, Pending jobs: {}", online ? "online" : "offline",
                                   pending_count));

    const std::uint64_t now = now_secs();
    // was_offline_ still describes the previous cycle and starts false, so the first cycle is
    // never a reconnection. With no pending job, failed ones are left to the back-off.
    const bool reconnected = was_offline_ && online && pending_count > 0;
    if (!reconnected) retry_failed_after_back_off(online, retryable);
    if (reconnected) {
        app::print_out(
            fmt::format("[BACKGROUND_SYNC] Connexion restaurée avec {} jobs en attente → auto-retry", pending_count));
        // Both values are unsigned: if the clock was set back, a plain subtraction would wrap and
        // open the gate. With a last retry at 1000, 1045 gives 45 and stays closed, while 1060
        // gives 60 and opens it.
        const std::uint64_t since_last = now >= last_auto_retry_secs_ ? now - last_auto_retry_secs_ : 0;
        if (since_last >= kAutoRetryGateSecs) {
            last_auto_retry_secs_ = now;
            send_sync_status("auto_retrying", pending_count);
            // Captures copies and the shared state, since the retry may still be running after
            // this cycle has returned.
            auto retry = [state = state_, pending_count, hook = settings_.between_reattempt_phases] {
                auto_retry_pending_jobs(*state, pending_count, hook);
            };
            if (settings_.start_retry) settings_.start_retry(std::move(retry));
            else app::spawn_named_task("auto-retry", [retry = std::move(retry)](std::stop_token) { retry(); });
        }
    }
    if (!online && pending_count > 0) {
        if (!was_offline_) state.notify("Vantrel — Connexion perdue", lost_connection_body(pending_count));
        send_sync_status("pending_manual_upload", pending_count);
    }
    // Must stay after the reconnection test and the lost-connection notice, which both compare
    // with the previous cycle's value.
    was_offline_ = !online;
    emit_event("queue-status", Json{{"is_online", online}, {"pending_count", pending_count}});
}

void BackgroundSync::run(std::stop_token stop) {
    app::print_out("[BACKGROUND_SYNC] Démarrage de la boucle de synchronisation...");
    while (app::sleep_for(stop, settings_.period)) run_cycle();
}

void start_background_sync(std::shared_ptr<AppState> state, BackgroundSyncSettings settings) {
    app::spawn_named_task("background-sync",
                          [sync = std::make_shared<BackgroundSync>(std::move(state), std::move(settings))](
                              std::stop_token stop) { sync->run(stop); });
}

}  // namespace vantrel::flows
