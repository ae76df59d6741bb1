#pragma once
// One upload job: a finished (or recovered) recording waiting for the
// backend, with what its uploads so far left in it.
//
// JSON form, in "queue.json" and in command replies alike: the members in
// declaration order; `last_error` and `result` always (null when absent);
// `title`, `duration_secs`, `chunked_state` and `upload_strategy` only when
// present; `single_upload_in_flight` only when true; `token` never; dates as
// RFC 3339 UTC text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "app/utc_time.h"
#include "backend/api_result.h"
#include "backend/chunked_session.h"

namespace vantrel::queue {

enum class JobStatus { Pending, Uploading, Done, Failed };

// The text in files and replies: "pending", "uploading", "done", "failed".
std::string_view job_status_text(JobStatus status);
// The diagnostic form: "Pending", "Uploading", "Done", "Failed".
std::string_view job_status_name(JobStatus status);
// Exactly one of the four texts, letter case included.
std::expected<JobStatus, std::string> job_status_from_json(const app::OrderedJson& value);

struct QueueJob {
    std::string id;         // version-4 UUID, lower-case, hyphenated
    std::string file_path;  // the WAV file to upload
    JobStatus status = JobStatus::Pending;
    std::uint32_t retries = 0;  // failed upload attempts so far
    std::optional<std::string> last_error;
    app::UtcTime updated_at{};
    std::optional<backend::ApiResult> result;
    std::optional<std::string> token;  // left by older versions: read, cleared at load, never written
    std::optional<std::string> title;
    std::optional<std::uint64_t> duration_secs;
    app::UtcTime created_at{};  // missing in old files: the Unix epoch
    std::optional<backend::ChunkedSessionState> chunked_state;
    std::optional<backend::UploadStrategy> upload_strategy;
    bool auto_recovered = false;  // the automatic re-attempt of failed jobs has had it once
    // A single-request upload of this job went out and its answer was never
    // read: the backend may hold the meeting. Set and saved before the
    // request goes; a failed job still marked is held (is_held).
    bool single_upload_in_flight = false;

    // A pending job with a fresh id, created and updated at `now`.
    static QueueJob create(const std::filesystem::path& file_path, std::optional<std::string> title,
                           std::optional<std::uint64_t> duration_secs, app::UtcTime now = app::utc_now());

    friend bool operator==(const QueueJob&, const QueueJob&) = default;
};

template <typename BasicJson>
void to_json(BasicJson& out, const QueueJob& job) {
    out = BasicJson::object();
    out["id"] = job.id;
    out["file_path"] = job.file_path;
    out["status"] = std::string(job_status_text(job.status));
    out["retries"] = job.retries;
    out["last_error"] = job.last_error ? BasicJson(*job.last_error) : BasicJson();
    out["updated_at"] = app::format_rfc3339(job.updated_at);
    out["result"] = job.result ? BasicJson(*job.result) : BasicJson();
    if (job.title) out["title"] = *job.title;
    if (job.duration_secs) out["duration_secs"] = *job.duration_secs;
    out["created_at"] = app::format_rfc3339(job.created_at);
    if (job.chunked_state) out["chunked_state"] = BasicJson(*job.chunked_state);
    if (job.upload_strategy) out["upload_strategy"] = BasicJson(*job.upload_strategy);
    out["auto_recovered"] = job.auto_recovered;
    if (job.single_upload_in_flight) out["single_upload_in_flight"] = true;
}

std::expected<QueueJob, app::JsonReadError> queue_job_from_json(const app::OrderedJson& value);

// A job whose single request may have reached the backend unanswered: no
// run, re-attempt or purge touches it, and its audio stays, until the user
// retries it (or deletes it) once they have looked at their meetings.
bool is_held(const QueueJob& job);

// Puts the job in that state: failed, marked, with held_text(); no attempt
// is counted.
void hold_job(QueueJob& job);

// "Envoi sans réponse — le serveur a peut-être déjà reçu cet enregistrement :
// vérifiez vos réunions avant de relancer l'upload".
std::string_view held_text();

}  // namespace vantrel::queue
