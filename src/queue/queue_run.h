#pragma once
// Delivering the queue's jobs: the walk of a whole run over the store, the
// retry of one job, and the upload of one job that both share.
//
// Both work on the store their caller holds under the queue's lock, for
// their whole length, uploads included. Every change to a job is made in the
// store and reaches "queue.json" through the store's own saves; the upload's
// progress too, so the file always describes the latest attempt of a job,
// and the chunk files of an attempt whose record was replaced are deleted.
// A job's audio is deleted only once "done" is saved.

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api_client.h"
#include "backend/upload_orchestration.h"
#include "queue/queue_error.h"
#include "queue/queue_store.h"

namespace vantrel::queue {

// What a holder of the store hands a run or a retry.
struct RunHooks {
    std::stop_token stop;         // the program shutting down: the upload in flight ends
    std::function<void()> saved;  // after each save of the store (the holder publishes its counts)
};

// The active user token, or the api error "Token d'authentification
// manquant — reconnectez-vous et réessayez". An empty token is returned as it is.
std::expected<std::string, QueueError> require_active_user_token();

// The progress callback of one job's upload: the state goes into that job
// of the held store, which is saved (a failed save is printed, the upload
// goes on); the chunk files of a session it replaces are deleted once the
// save succeeded.
backend::ChunkedProgressCallback store_progress(QueueStore& store, std::string job_id);

// One job's upload: backend::kUntitledRecordingTitle when the job has no title, the audio
// check (io "fichier audio absent: {}"), the "chunks" folder beside the
// audio, then the upload. A session that an earlier attempt left without a
// known meeting is reconciled first: a meeting settles the job without
// sending anything, and one already acked settles it at once. A failure is
// the api error "upload chunked KO: {}". `marks` go with the single request.
std::expected<backend::UploadOutcome, QueueError> upload_queued_job(const backend::ApiClient& api, const QueueJob& job,
                                                                    std::string_view token,
                                                                    const backend::ChunkedProgressCallback& progress,
                                                                    std::stop_token stop = {},
                                                                    const backend::SingleRequestMarks& marks = {});

// The marks of one job's single request in the held store: before it goes,
// the job is marked in flight and saved (a failed save keeps the request
// from going); once it surely made nothing, or was refused, the mark is
// dropped from the job (saved with the attempt's end).
backend::SingleRequestMarks store_single_request_marks(QueueStore& store, std::string job_id, const RunHooks& hooks);

// Uploads, in stored order and one at a time, every job that is not done,
// not held (is_held) and has fewer than MAX_JOB_RETRIES attempts. A job
// whose single request's answer was lost is held. A copy of every job as its
// step left it, or the first failed save. A stop request puts the job in
// flight back to pending (the attempt does not count) and ends the walk.
std::expected<std::vector<QueueJob>, QueueError> process_jobs(QueueStore& store, const backend::ApiClient& api,
                                                              const RunHooks& hooks = {});

// Uploads the one job with `job_id` again, after renewing the user's token
// (a 401 puts the job back to pending); a held job is no longer held: the
// user asked for it. Nothing when no job has that id. Every change is saved.
std::expected<std::optional<QueueJob>, QueueError> retry_job(QueueStore& store, const backend::ApiClient& api,
                                                             std::string_view job_id, const RunHooks& hooks = {});

// "Abandon après 10 tentatives".
std::string abandon_text();

}  // namespace vantrel::queue
