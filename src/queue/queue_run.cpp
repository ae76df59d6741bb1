/*
 * Uploads the jobs of a store, all in turn (process_jobs) or one on request (retry_job). Both mark
 * the job uploading and save, upload from a copy, then record the outcome and save again. During
 * the upload, callbacks write the session's progress and the single-request mark into the stored
 * job, so the file tells a later start how far the attempt came. Nothing here locks the store: the
 * caller must hold it for the whole call.
 */
#include "queue/queue_run.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/console.h"
#include "app/utc_time.h"
#include "backend/active_user_token.h"
#include "backend/recording_session_calls.h"
#include "platform/files.h"
#include "queue/job_audio.h"

namespace vantrel::queue {
namespace {

namespace fs = std::filesystem;
using backend::ChunkedSessionState;
using backend::UploadOutcome;

constexpr std::string_view kMissingTokenText = "Token d'authentification manquant — reconnectez-vous et réessayez";
constexpr std::string_view kRunNoTokenText = "Token manquant — reconnectez-vous";
constexpr std::string_view kRunTokenGoneText = "Session expirée — reconnectez-vous pour relancer l'upload";
constexpr std::string_view kRetrySessionExpiredText = "Session expirée — reconnectez-vous";

void stamp(QueueJob& job) { job.updated_at = app::utc_now(); }

// A job that could not be uploaded for want of a token or by its limit: no
// attempt is counted.
void refuse(QueueJob& job, std::string text) {
    // Changes the job in memory only; retry_job saves right after it.
    job.status = JobStatus::Failed;
    job.last_error = std::move(text);
    stamp(job);
}

// Saves the store; the holder hears of every save that succeeded.
std::expected<void, QueueError> save(const QueueStore& store, const RunHooks& hooks) {
    auto saved = store.persist();
    if (saved && hooks.saved) hooks.saved();
    return saved;
}

// Marks the job uploading and saves; the copy the upload works on.
std::expected<QueueJob, QueueError> mark_uploading(const QueueStore& store, QueueJob& job, const RunHooks& hooks) {
    job.status = JobStatus::Uploading;
    stamp(job);
    if (auto saved = save(store, hooks); !saved) return std::unexpected(saved.error());
    // Returns a copy because the callbacks change the stored job during the upload, while
    // upload_queued_job needs the state the attempt began with.
    return job;
}

fs::path chunk_folder_for(const fs::path& audio_path) {
    // "rec/a.wav" gives "rec/chunks"; a bare "a.wav" has no parent and gives "chunks", relative to
    // the working directory.
    fs::path folder = audio_path.parent_path();
    return folder.empty() ? fs::path("chunks") : folder / "chunks";
}

// The chunk files of `old_state` that `new_state` does not list.
void delete_superseded_chunks(const fs::path& audio_dir, const ChunkedSessionState& old_state,
                              const std::optional<ChunkedSessionState>& new_state) {
    // A copy, cut down to the files that may go: if the old state lists a and b and the new one b
    // and c, only a is left. Without a new state every old chunk is left over.
    ChunkedSessionState leftovers = old_state;
    if (new_state) {
        std::erase_if(leftovers.chunks, [&](const backend::ChunkState& chunk) {
            return std::ranges::any_of(new_state->chunks,
                                       [&](const backend::ChunkState& kept) { return kept.path == chunk.path; });
        });
    }
    delete_session_chunks(audio_dir, leftovers);
}

// Records the end of one job's upload in the job and saves. Once "done" is
// saved, and only then, its audio and every chunk file of its attempts go.
std::expected<void, QueueError> record_upload(QueueStore& store, QueueJob& job,
                                              const std::expected<UploadOutcome, QueueError>& outcome,
                                              const RunHooks& hooks) {
    // What the attempt's progress left in the job: its own session.
    const std::optional<ChunkedSessionState> attempt_state = job.chunked_state;
    // The order of the cases matters. A lost answer is tested before the stop request, because a
    // stop during a single request must hold the job too: put back to pending, it would be sent
    // again and could create the meeting twice. A plain stop leaves the retries and the last error
    // as they were.
    if (outcome) {
        job.status = JobStatus::Done;
        job.single_upload_in_flight = false;
        job.result = outcome->result;
        job.last_error.reset();
        // Replaces the session the progress callback left in the job; attempt_state still has that
        // one, so its chunk files can be found below.
        job.chunked_state = outcome->chunked_state;
        job.upload_strategy = outcome->strategy;
    } else if (job.single_upload_in_flight) {
        // The single request went out and its answer was lost: the backend
        // may hold the meeting. Only the user can tell.
        hold_job(job);
        app::print_err(fmt::format("[QUEUE] ⏸️ Job {} retenu : envoi monolithique sans réponse", job.id));
    } else if (hooks.stop.stop_requested()) {
        // The program is shutting down: the attempt was cut short, not failed.
        job.status = JobStatus::Pending;
    } else {
        job.status = JobStatus::Failed;
        job.last_error = outcome.error().text();
        // The only place that counts an attempt: once retries reaches MAX_JOB_RETRIES, runs and
        // retries both turn the job away.
        ++job.retries;
    }
    stamp(job);
    // When this save fails, the file on disk still shows the job as unfinished, so the audio must
    // stay for another attempt.
    if (auto saved = save(store, hooks); !saved) return saved;
    if (job.status == JobStatus::Done) {
        (void)delete_job_audio(store.audio_dir, job.file_path);
        // The attempt's session and the one in the outcome may differ, so the chunks of both are
        // deleted.
        if (attempt_state) delete_session_chunks(store.audio_dir, *attempt_state);
        delete_job_chunks(store.audio_dir, job);
    }
    return {};
}

QueueError stopped_error() { return QueueError::api("upload stopped"); }

}  // namespace

// process_jobs looks for the word "Abandon" in last_error to see that a job was already given up;
// a new wording must keep it or change both places.
std::string abandon_text() { return fmt::format("Abandon après {} tentatives", MAX_JOB_RETRIES); }

std::expected<std::string, QueueError> require_active_user_token() {
    auto token = backend::get_active_user_token();
    if (!token) return std::unexpected(QueueError::api(std::string(kMissingTokenText)));
    return std::move(*token);
}

// The callback holds the store by reference, so the store must outlive it. It looks the job up by
// id on each call and does nothing when the job is gone.
backend::ChunkedProgressCallback store_progress(QueueStore& store, std::string job_id) {
    return [&store, job_id = std::move(job_id)](const ChunkedSessionState& state) {
        QueueJob* job = store.find_job(job_id);
        if (!job) return;
        // Takes the new state in and keeps the old one, which is needed after the save to tell
        // whether the session changed.
        std::optional<ChunkedSessionState> replaced = std::exchange(job->chunked_state, state);
        stamp(*job);
        // A failed save is printed and does not end the upload. It returns before the deletion,
        // since the file on disk may still name the old chunks.
        if (auto saved = store.persist(); !saved) {
            app::print_err(
                fmt::format("[QUEUE] persistance chunked_state KO pour {}: {}", job_id, saved.error().text()));
            return;
        }
        // The file no longer names the earlier attempt's chunks.
        if (replaced && replaced->upload_session_id != state.upload_session_id)
            delete_superseded_chunks(store.audio_dir, *replaced, state);
    };
}

// Both callbacks refer to the store, and before_send also to the hooks, so these must outlive the
// returned marks.
backend::SingleRequestMarks store_single_request_marks(QueueStore& store, std::string job_id, const RunHooks& hooks) {
    backend::SingleRequestMarks marks;
    marks.before_send = [&store, &hooks, job_id] {
        QueueJob* job = store.find_job(job_id);
        if (!job) return false;
        job->single_upload_in_flight = true;
        stamp(*job);
        auto saved = save(store, hooks);
        if (!saved) {
            // Takes the mark back when it could not be saved; left set, it would make
            // record_upload treat the attempt as a lost answer and hold the job.
            job->single_upload_in_flight = false;
            app::print_err(
                fmt::format("[QUEUE] persistance envoi monolithique KO pour {}: {}", job_id, saved.error().text()));
        }
        // True only when the mark is in the saved file.
        return saved.has_value();
    };
    // Clears the mark in memory only; record_upload saves the job with the outcome afterwards.
    marks.settled = [&store, job_id] {
        if (QueueJob* job = store.find_job(job_id)) job->single_upload_in_flight = false;
    };
    return marks;
}

std::expected<UploadOutcome, QueueError> upload_queued_job(const backend::ApiClient& api, const QueueJob& job,
                                                           std::string_view token,
                                                           const backend::ChunkedProgressCallback& progress,
                                                           std::stop_token stop,
                                                           const backend::SingleRequestMarks& marks) {
    auto failed = [](const backend::ChunkedUploadError& error) {
        return std::unexpected(QueueError::api(fmt::format("upload chunked KO: {}", error.text())));
    };
    const std::string title = job.title.value_or(std::string(backend::kUntitledRecordingTitle));
    // Checked before any call to the backend. The error goes back like that of any other attempt,
    // and record_upload decides what becomes of the job.
    if (!platform::path_exists(job.file_path))
        return std::unexpected(QueueError::io(fmt::format("fichier audio absent: {}", job.file_path)));

    const fs::path audio_path = job.file_path;
    const fs::path chunk_folder = chunk_folder_for(audio_path);
    (void)platform::create_private_dirs(chunk_folder);
    const backend::ChunkedUploader uploader = backend::ChunkedUploader::from_api(api);

    // An earlier attempt of this job may have reached the backend after all.
    if (job.chunked_state) {
        // The stored session already has its meeting id, so nothing is sent: the attempt counts as
        // a success with an empty ApiResult.
        if (job.chunked_state->acked_meeting_id)
            return UploadOutcome{backend::ApiResult{}, job.chunked_state, backend::UploadStrategy::ChunkedReconciled};
        // Three ways on: an error fails the attempt, an outcome ends it as a success, and an empty
        // optional means the stored session settled nothing and the upload below starts.
        auto settled = backend::reconcile_stored_session(uploader, token, *job.chunked_state, progress, stop);
        if (!settled) return failed(settled.error());
        if (*settled) return std::move(**settled);
    }

    backend::ChunkedUploadJob upload;
    upload.token = std::string(token);
    upload.audio_path = audio_path;
    upload.chunk_folder = chunk_folder;
    upload.title = title;
    // Passed as it is: for an untitled job this stays empty, although `title` above holds the
    // default text.
    upload.fallback_title = job.title;
    if (job.duration_secs) upload.total_duration = static_cast<double>(*job.duration_secs);
    upload.single_request = marks;
    auto outcome = backend::upload_chunked_with_fallback(uploader, api, upload, progress, stop);
    if (!outcome) return failed(outcome.error());
    return std::move(*outcome);
}

// On success the result has a copy of each job in store order, skipped and refused ones included.
// A failed save or a stop returns an error instead of the list.
std::expected<std::vector<QueueJob>, QueueError> process_jobs(QueueStore& store, const backend::ApiClient& api,
                                                              const RunHooks& hooks) {
    std::vector<QueueJob> walked;
    const std::size_t count = store.jobs.size();
    walked.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A reference into the vector, used across the whole upload: nothing called in this loop
        // may add or remove jobs. The callbacks only change the job in place.
        QueueJob& job = store.jobs[i];
        if (job.status == JobStatus::Done || is_held(job)) {
            walked.push_back(job);
            continue;
        }
        if (job.retries >= MAX_JOB_RETRIES) {
            // Given up: a job left at any other status would count as
            // waiting for ever.
            const bool abandoned = job.last_error && job.last_error->find("Abandon") != std::string::npos;
            // An abandon text already there is kept, and a job that is also Failed is not stamped,
            // so repeated runs do not keep moving its updated_at.
            if (!abandoned) job.last_error = abandon_text();
            if (!abandoned || job.status != JobStatus::Failed) {
                job.status = JobStatus::Failed;
                stamp(job);
            }
            walked.push_back(job);
            continue;
        }
        // Asked before the job is marked, so a signed-out user does not cause a save with the job
        // at uploading. It is asked for each job because the token may go during a long run.
        if (!require_active_user_token()) {
            refuse(job, std::string(kRunNoTokenText));
            walked.push_back(job);
            continue;
        }

        auto upload_copy = mark_uploading(store, job, hooks);
        if (!upload_copy) return std::unexpected(upload_copy.error());

        // Asked again after the save, as the token may have gone meanwhile; this is the one the
        // upload uses.
        auto token = require_active_user_token();
        if (!token) {
            refuse(job, std::string(kRunTokenGoneText));
            walked.push_back(job);
            continue;
        }

        auto outcome = upload_queued_job(api, *upload_copy, *token, store_progress(store, job.id), hooks.stop,
                                         store_single_request_marks(store, job.id, hooks));
        // Recorded before the stop is looked at, so a job cut short is saved as pending or held
        // before the run ends.
        if (auto recorded = record_upload(store, job, outcome, hooks); !recorded)
            return std::unexpected(recorded.error());
        if (!outcome && hooks.stop.stop_requested()) return std::unexpected(stopped_error());
        walked.push_back(job);
    }
    return walked;
}

// An unknown id gives an empty optional and a done job comes back unchanged. A refusal is not an
// error: the caller gets the job with the reason in last_error.
std::expected<std::optional<QueueJob>, QueueError> retry_job(QueueStore& store, const backend::ApiClient& api,
                                                             std::string_view job_id, const RunHooks& hooks) {
    QueueJob* found = store.find_job(job_id);
    if (!found) return std::optional<QueueJob>();
    QueueJob& job = *found;
    if (job.status == JobStatus::Done) return std::optional<QueueJob>(job);

    std::optional<std::string> refusal;
    // The limit is tested first, so a job at the limit gets the abandon text even when the token
    // is missing too.
    if (job.retries >= MAX_JOB_RETRIES) refusal = abandon_text();
    else if (!require_active_user_token()) refusal = std::string(kMissingTokenText);
    if (refusal) {
        refuse(job, *refusal);
        if (auto saved = save(store, hooks); !saved) return std::unexpected(saved.error());
        app::print_out(fmt::format("[QUEUE] ⚠️ Job {} skipped: {}", job.id, *refusal));
        return std::optional<QueueJob>(job);
    }

    // The user has looked at their meetings: a held job goes again.
    job.single_upload_in_flight = false;
    // This save also stores the cleared mark. If a single request goes out again, before_send sets
    // it anew.
    auto upload_copy = mark_uploading(store, job, hooks);
    if (!upload_copy) return std::unexpected(upload_copy.error());

    auto token = require_active_user_token();
    if (!token) {
        refuse(job, token.error().text());
        if (auto saved = save(store, hooks); !saved) return std::unexpected(saved.error());
        return std::optional<QueueJob>(job);
    }

    std::string bearer = std::move(*token);
    // Unlike a run, a retry renews the token first. An empty answer means the session has expired:
    // the job waits as pending and no attempt is counted. An error of the call itself does not
    // stop the retry, which goes on with the token it has.
    auto renewed = backend::refresh_access_token(api, bearer, hooks.stop);
    if (renewed && !*renewed) {
        job.status = JobStatus::Pending;
        job.last_error = std::string(kRetrySessionExpiredText);
        stamp(job);
        if (auto saved = save(store, hooks); !saved) return std::unexpected(saved.error());
        app::print_out(fmt::format("[QUEUE] ⏸️ Job {} en attente : session expirée", job.id));
        return std::optional<QueueJob>(job);
    }
    if (renewed) {
        // Stored for the rest of the process before the move on the next line empties it.
        backend::set_active_user_token(**renewed);
        bearer = std::move(**renewed);
    }

    auto outcome = upload_queued_job(api, *upload_copy, bearer, store_progress(store, upload_copy->id), hooks.stop,
                                     store_single_request_marks(store, upload_copy->id, hooks));
    // Looked up afresh by id instead of through `job`; if the job is gone, there is nothing to
    // record and the answer is empty.
    QueueJob* after = store.find_job(upload_copy->id);
    if (!after) return std::optional<QueueJob>();
    if (auto recorded = record_upload(store, *after, outcome, hooks); !recorded)
        return std::unexpected(recorded.error());
    // As in a run, the job is recorded first; the caller then gets the stop as an error, not as a
    // failed job.
    if (!outcome && hooks.stop.stop_requested()) return std::unexpected(stopped_error());
    return std::optional<QueueJob>(*after);
}

}  // namespace vantrel::queue
