/*
 * Reads a job from its JSON record, names its status in two forms and defines the held state.
 * Reading a status goes through the same texts that writing uses, so the two cannot drift apart.
 * hold_job sets exactly what is_held tests, and the upload run relies on that pair to leave such
 * jobs alone.
 */
#include "queue/queue_job.h"

#include "app/uuid_text.h"

#include <array>

#include <fmt/format.h>

namespace vantrel::queue {
namespace {

using app::JsonReadError;
using app::OrderedJson;

// The reader tries only the values listed here: a status added to the enum but not to this array
// would be written and then refused on reading.
constexpr std::array kStatuses{JobStatus::Pending, JobStatus::Uploading, JobStatus::Done, JobStatus::Failed};

std::expected<backend::ApiResult, std::string> read_job_result(const OrderedJson& value) {
    return backend::api_result_from_json(value);
}

std::expected<backend::ChunkedSessionState, JsonReadError> read_chunked_state(const OrderedJson& value) {
    return backend::chunked_session_state_from_json(value);
}

}  // namespace

std::string_view job_status_text(JobStatus status) {
    switch (status) {
        case JobStatus::Pending: return "pending";
        case JobStatus::Uploading: return "uploading";
        case JobStatus::Done: return "done";
        case JobStatus::Failed: return "failed";
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new status lacks its text.
    return "pending";
}

std::string_view job_status_name(JobStatus status) {
    switch (status) {
        case JobStatus::Pending: return "Pending";
        case JobStatus::Uploading: return "Uploading";
        case JobStatus::Done: return "Done";
        case JobStatus::Failed: return "Failed";
    }
    return "Pending";
}

std::expected<JobStatus, std::string> job_status_from_json(const OrderedJson& value) {
    auto text = app::read_text(value);
    if (!text) return std::unexpected(text.error());
    // The match is exact: "done" gives Done, while "Done" matches nothing and falls through to the
    // error.
    for (JobStatus status : kStatuses)
        if (*text == job_status_text(status)) return status;
    // The expected names are spelled out by hand, so they must follow kStatuses when it changes.
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of `pending`, `uploading`, `done`, `failed`", *text));
}

// Both parts count: the mark alone, on a job still uploading, is a request under way, and Failed
// alone is an ordinary failure that may be tried again.
bool is_held(const QueueJob& job) { return job.status == JobStatus::Failed && job.single_upload_in_flight; }

// Neither stamps nor saves the job; record_upload does both after calling this.
void hold_job(QueueJob& job) {
    job.status = JobStatus::Failed;
    job.single_upload_in_flight = true;
    job.last_error = std::string(held_text());
}

std::string_view held_text() {
    return "Envoi sans réponse — le serveur a peut-être déjà reçu cet enregistrement : vérifiez vos réunions avant de "
           "relancer l'upload";
}

QueueJob QueueJob::create(const std::filesystem::path& file_path, std::optional<std::string> title,
                          std::optional<std::uint64_t> duration_secs, app::UtcTime now) {
    QueueJob job;
    job.id = app::new_uuid_v4();
    job.file_path = file_path.string();
    // Both dates come from the same `now`, so they are equal on a new job. What is not set here
    // keeps its default: Pending, no retries, no session.
    job.updated_at = now;
    job.created_at = now;
    job.title = std::move(title);
    job.duration_secs = duration_secs;
    return job;
}

std::expected<QueueJob, JsonReadError> queue_job_from_json(const OrderedJson& value) {
    // A member added to the file belongs in this list, in the reads below and in to_json.
    auto fields = app::RecordFields::open(value, "struct QueueJob",
                                          {"id", "file_path", "status", "retries", "last_error", "updated_at", "result",
                                           "token", "title", "duration_secs", "created_at", "chunked_state",
                                           "upload_strategy", "auto_recovered", "single_upload_in_flight"});
    if (!fields) return std::unexpected(fields.error());
    QueueJob job;
    app::FieldReads reads;
    // The reads run one after another and the error is looked at once, after the last; until then
    // the job may be only partly filled.
    reads.take(job.id, fields->required("id", app::read_text));
    reads.take(job.file_path, fields->required("file_path", app::read_text));
    reads.take(job.status, fields->required("status", job_status_from_json));
    reads.take(job.retries, fields->required("retries", app::read_u32));
    reads.take(job.last_error, fields->optional("last_error", app::read_text));
    reads.take(job.updated_at, fields->required("updated_at", app::read_date_time));
    reads.take(job.result, fields->optional("result", read_job_result));
    reads.take(job.token, fields->optional("token", app::read_text));
    reads.take(job.title, fields->optional("title", app::read_text));
    reads.take(job.duration_secs, fields->optional("duration_secs", app::read_u64));
    reads.take(job.created_at, fields->or_default("created_at", app::UtcTime{}, app::read_date_time));
    reads.take(job.chunked_state, fields->optional("chunked_state", read_chunked_state));
    reads.take(job.upload_strategy, fields->optional("upload_strategy", backend::upload_strategy_from_json));
    reads.take(job.auto_recovered, fields->or_default("auto_recovered", false, app::read_bool));
    // to_json leaves this member out when it is false, so a missing one must read as false for a
    // job to come back equal.
    reads.take(job.single_upload_in_flight, fields->or_default("single_upload_in_flight", false, app::read_bool));
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return job;
}

}  // namespace vantrel::queue
