/*
 * Resumes interrupted uploads and requeues interrupted recordings on a delayed task, then runs the
 * queue. The steps communicate through the job queue: each takes its lock afresh, changes or reads
 * jobs, and releases it before the next step. Their order matters, because the chunk lists left by
 * the resume decide which files count as leftovers, and jobs added or reset later must exist
 * before the final upload counts them. A step's failure is logged at most and does not hold back
 * the following ones.
 */
#include "flows/startup_recovery.h"

#include <fmt/format.h>

#include <set>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/logging.h"
#include "app/tasks.h"
#include "app/utc_time.h"
#include "backend/active_user_token.h"
#include "backend/chunked_resume.h"
#include "flows/background_sync.h"
#include "flows/live_stream.h"
#include "flows/orphan_recovery.h"
#include "flows/queue_delivery.h"
#include "flows/recording_control.h"
#include "platform/files.h"
#include "queue/job_audio.h"
#include "queue/queue_events.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using queue::JobStatus;

// Applied twice: to list the jobs, and again under the lock just before each resume, as a job may
// have been settled in between.
bool is_candidate(const queue::QueueJob& job) {
    // A held job waits for the user: its single request may have made the meeting.
    return job.status != JobStatus::Done && !job.single_upload_in_flight && job.chunked_state &&
           !job.chunked_state->acked_meeting_id;
}

// Logs only: the change stays in the store in memory although the disk still has the earlier
// version.
void log_failed_save(std::string_view what, const std::string& job_id, const queue::QueueError& error) {
    app::write_log_line("error", fmt::format("[QUEUE] persist KO après {} job {}: {}", what, job_id, error.text()));
}

// Applies one resume's outcome to the job in the held store. A resume that
// ended well has delivered the recording, with or without a meeting id.
void apply_resume(queue::QueueStore& store, const std::string& job_id, backend::ChunkedSessionState session,
                  const std::expected<backend::ResumedSession, backend::ChunkedUploadError>& outcome) {
    if (outcome) {
        app::print_out(fmt::format("[RECOVERY-CHUNKED] ✅ Job {} réconcilié → meeting {}", job_id,
                                   outcome->meeting_id.value_or("(sans id)")));
        queue::QueueJob* job = store.find_job(job_id);
        if (job) {
            job->status = JobStatus::Done;
            job->chunked_state = session;
            job->upload_strategy = backend::UploadStrategy::ChunkedReconciled;
            // A default-constructed result carries nothing, so it does not overwrite one the job
            // already has.
            if (outcome->result != backend::ApiResult{}) job->result = outcome->result;
            job->last_error.reset();
            job->updated_at = app::utc_now();
        }
        // The save must precede the deletions. If it fails, the job on disk still reads as
        // undelivered after a restart, and its audio and chunks must still be there for another
        // attempt.
        auto saved = store.persist();
        if (!saved) {
            log_failed_save("reconcile", job_id, saved.error());
            return;
        }
        // Delivered and saved: what it leaves on disk goes.
        if (job) (void)queue::delete_job_audio(store.audio_dir, job->file_path);
        queue::delete_session_chunks(store.audio_dir, session);
        return;
    }
    const backend::ChunkedUploadError& error = outcome.error();
    app::print_err(fmt::format("[RECOVERY-CHUNKED] ⚠️ Job {} reconcile KO: {} — repris au prochain retry", job_id,
                               error.text()));
    // Every error but a lost session leaves the session usable. The save is skipped when the
    // attempt added nothing to what the job already records.
    if (error.kind != backend::ChunkedUploadError::Kind::SessionLost) {
        // The chunks it sent stay recorded: the next attempt carries the
        // same session on from there.
        if (queue::QueueJob* job = store.find_job(job_id); job && job->chunked_state != session) {
            job->chunked_state = session;
            if (auto saved = store.persist(); !saved) log_failed_save("resume", job_id, saved.error());
        }
        return;
    }
    // The session is gone at the backend, so its state is dropped and the job stops being a
    // candidate. Its status is left alone, for the later steps to deal with.
    if (queue::QueueJob* job = store.find_job(job_id)) {
        job->chunked_state.reset();
        job->updated_at = app::utc_now();
    }
    if (auto saved = store.persist(); !saved) log_failed_save("reset chunked", job_id, saved.error());
}

// Returns the number of files removed, 0 or 1, for the callers to add up. A file modified exactly
// at `started` is kept: with a start at 10:00:00, one from 09:59:59 goes and one from 10:00:00
// stays.
std::size_t remove_if_stale(const fs::path& file, std::chrono::system_clock::time_point started) {
    auto status = platform::link_status(file);
    if (!status || status->is_folder || status->modified >= started) return 0;
    return platform::remove_file(file).has_value() ? 1 : 0;
}

}  // namespace

// Copies ids and sessions, so the list remains valid after the queue's lock is released.
std::vector<ChunkedCandidate> chunked_jobs_to_reconcile(const std::vector<queue::QueueJob>& jobs) {
    std::vector<ChunkedCandidate> candidates;
    for (const auto& job : jobs)
        if (is_candidate(job)) candidates.push_back({job.id, *job.chunked_state});
    return candidates;
}

void recover_chunked_sessions(AppState& state) {
    const backend::ChunkedUploader uploader = backend::ChunkedUploader::from_api(state.api);
    // The lock is held just long enough to take the list, then once per job in the loop below,
    // which lets other users of the queue in between two resumes.
    std::vector<ChunkedCandidate> candidates;
    {
        auto held = state.queue->lock(state.stop_token());
        if (!held) return;
        candidates = chunked_jobs_to_reconcile((*held)->jobs);
    }
    if (candidates.empty()) return;
    app::print_out(fmt::format("[RECOVERY-CHUNKED] {} session(s) chunkée(s) à réconcilier", candidates.size()));

    // Read once, so the whole pass uses the same token.
    const std::optional<std::string> token = backend::get_active_user_token();
    if (!token) {
        app::print_err("[RECOVERY-CHUNKED] Pas de token actif — recovery chunkée reportée au prochain boot connecté");
        return;
    }
    bool changed = false;
    for (const ChunkedCandidate& candidate : candidates) {
        // Held through the resume: a queue run started meanwhile waits, and
        // then finds the job as the resume left it.
        auto held = state.queue->lock(state.stop_token());
        if (!held) return;
        const queue::QueueJob* job = (*held)->find_job(candidate.id);
        if (!job || !is_candidate(*job)) continue;  // settled meanwhile
        // The resume works on a copy, and apply_resume writes it back according to the outcome.
        backend::ChunkedSessionState session = *job->chunked_state;
        auto outcome = backend::resume_chunked_session(uploader, *token, session, state.stop_token());
        // A requested stop ends the whole pass and leaves this job as it was stored.
        if (!outcome && outcome.error().kind == backend::ChunkedUploadError::Kind::Stopped) return;
        apply_resume(**held, candidate.id, std::move(session), outcome);
        // A delivery or a dropped session is worth announcing; other failures at most record more
        // chunks. One event after the loop covers all the jobs.
        changed = changed || outcome.has_value() ||
                  (!outcome && outcome.error().kind == backend::ChunkedUploadError::Kind::SessionLost);
    }
    if (changed) queue::emit_queue_updated();
}

// The lock is kept to the end, so that no queue run can add chunks between the listing and the
// deletions.
std::size_t remove_upload_leftovers(AppState& state, std::chrono::system_clock::time_point process_started) {
    auto held = state.queue->lock(state.stop_token());
    if (!held) return 0;
    const fs::path& audio_dir = state.paths.audio_dir;

    std::set<fs::path> listed;
    std::set<fs::path> chunk_folders{audio_dir / "chunks"};
    // Paths are normalised here and again at the lookup, so "audio/./chunks/a" and
    // "audio/chunks/a" count as the same file. Jobs of every status protect their chunks.
    for (const auto& job : (*held)->jobs) {
        if (job.chunked_state)
            for (const auto& chunk : job.chunked_state->chunks) listed.insert(fs::path(chunk.path).lexically_normal());
        const fs::path beside = fs::path(job.file_path).parent_path() / "chunks";
        // Keeps the cleaning within the audio folder: a job whose file lies elsewhere adds no
        // folder to it.
        if (queue::lies_inside_folder(audio_dir, beside)) chunk_folders.insert(beside.lexically_normal());
    }

    std::size_t removed = 0;
    for (const fs::path& folder : chunk_folders) {
        auto entries = platform::folder_entries(folder);
        if (!entries) continue;
        for (const fs::path& entry : *entries) {
            auto status = platform::link_status(entry);
            // Age plays no part here, unlike below: a chunk survives only by being listed in a
            // job's session.
            if (!status || status->is_folder || listed.contains(entry.lexically_normal())) continue;
            if (platform::remove_file(entry)) ++removed;
        }
    }
    // No job names partial files, so age decides: one changed since the process started may belong
    // to a conversion now running.
    if (auto entries = platform::folder_entries(audio_dir)) {
        for (const fs::path& entry : *entries)
            if (entry.extension() == ".part") removed += remove_if_stale(entry, process_started);
    }
    if (auto entries = platform::folder_entries(audio_dir / kStreamChunksFolder)) {
        for (const fs::path& entry : *entries) removed += remove_if_stale(entry, process_started);
    }
    if (removed > 0)
        app::print_out(
            fmt::format("[RECOVERY] 🧹 {} fichier(s) d'upload ou de conversion interrompus supprimé(s)", removed));
    return removed;
}

void upload_waiting_jobs_at_start(AppState& state) {
    std::uint64_t pending = 0;
    {
        // Released before process_queue, which takes the same lock for its whole run and would
        // otherwise wait on this function.
        auto held = state.queue->lock(state.stop_token());
        if (!held) return;
        pending = queue::count_jobs(**held).pending_queue_count;
    }
    if (pending == 0) return;
    app::print_out(fmt::format("[RECOVERY] {} enregistrement(s) en attente au démarrage", pending));
    // The page is told what the probe found, not a guess.
    const bool online = refresh_online_status(state);
    emit_event("queue-status", Json{{"is_online", online}, {"pending_count", pending}});
    if (!online) return;

    const app::UtcTime run_started = app::utc_now();
    auto jobs = process_queue(state);
    if (!jobs) {
        app::print_out(fmt::format("[RECOVERY] Auto-upload échoué: {}", jobs.error().text()));
        return;
    }
    // Only what this run did: jobs done or failed before it are not counted.
    std::uint64_t done = 0, failed = 0;
    // With two jobs done before the run, two done in it and one failed in it, this counts 2 done
    // and 1 failed, reported as "partial_upload". A run where every job failed gets that status
    // too, with `done` at 0.
    for (const auto& job : *jobs) {
        if (job.updated_at < run_started) continue;
        if (job.status == JobStatus::Done) ++done;
        else if (job.status == JobStatus::Failed) ++failed;
    }
    app::print_out(fmt::format("[RECOVERY] Auto-upload au démarrage: {} réussi(s)", done));
    queue::emit_queue_updated();
    if (done > 0 || failed > 0)
        emit_event(
            "sync-status",
            Json{{"status", failed == 0 ? "all_uploaded" : "partial_upload"}, {"done", done}, {"failed", failed}});
}

void recover_interrupted_recordings(AppState& state, const RecoverySettings& settings) {
    recover_chunked_sessions(state);
    (void)remove_upload_leftovers(state, settings.process_started);
    recover_orphan_recordings(state, current_scan_limits(state, settings.process_started));
    // An error here is only printed: jobs that were already waiting still get their upload.
    if (auto reattempted = reattempt_failed_jobs(state); !reattempted)
        app::print_out(fmt::format("[RECOVERY] reattempt_failed_jobs: {}", reattempted.error().text()));
    upload_waiting_jobs_at_start(state);
}

void start_startup_recovery(std::shared_ptr<AppState> state, RecoverySettings settings) {
    app::spawn_named_task("startup-recovery", [state = std::move(state), settings](std::stop_token stop) {
        // A stop during the delay makes sleep_for return false, and nothing is recovered in this
        // process.
        if (!app::sleep_for(stop, settings.delay)) return;
        recover_interrupted_recordings(*state, settings);
    });
}

}  // namespace vantrel::flows
