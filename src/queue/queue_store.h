#pragma once
// The queue of upload jobs and its one file, "queue.json".
//
// The store is loaded once at start-up and then lives in memory, behind the
// queue's lock (queue/queue_handle.h); every change rewrites the whole file
// (queue/queue_file.h). A failed save leaves the change in memory, so the
// next successful save writes it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/utc_time.h"
#include "queue/queue_error.h"
#include "queue/queue_job.h"

namespace vantrel::queue {

// Counted upload attempts after which a job is no longer uploaded.
inline constexpr std::uint32_t MAX_JOB_RETRIES = 10;
// Age of `updated_at` after which a failed job is purged at load.
inline constexpr std::int64_t kFailedJobTtlDays = 30;
inline constexpr std::chrono::seconds kFailedJobTtl{kFailedJobTtlDays * 86'400};

struct QueueStorageSummary {
    std::uint64_t pending_count = 0;  // pending or uploading
    std::uint64_t failed_count = 0;
    std::uint64_t failed_bytes = 0;  // audio files of failed jobs that still exist
    std::int64_t failed_ttl_days = kFailedJobTtlDays;
    friend bool operator==(const QueueStorageSummary&, const QueueStorageSummary&) = default;
};

template <typename BasicJson>
void to_json(BasicJson& out, const QueueStorageSummary& summary) {
    out = BasicJson::object();
    out["pending_count"] = summary.pending_count;
    out["failed_count"] = summary.failed_count;
    out["failed_bytes"] = summary.failed_bytes;
    out["failed_ttl_days"] = summary.failed_ttl_days;
}

class QueueStore {
public:
    std::vector<QueueJob> jobs;       // in upload order; new jobs at the end
    std::filesystem::path path;       // the queue file
    std::filesystem::path audio_dir;  // the only folder whose files the store deletes

    // Loads the store from `path`:
    // - no file: an empty store, nothing written;
    // - a file that cannot be examined or read: the error (start-up fails);
    // - text that is not UTF-8 or does not read as a queue: a byte-identical
    //   backup "queue.json.<local %Y%m%d_%H%M%S>.bak" beside it (never over an
    //   older backup), the warning for the page, and an empty store; the
    //   file itself stays until the next save;
    // - otherwise the jobs, repaired: tokens cleared, jobs still marked with a
    //   single request in flight held (hold_job), "uploading" jobs back to
    //   pending (their upload died with the program), jobs above
    //   MAX_JOB_RETRIES given up; saved when anything changed; then failed
    //   jobs older than 30 days are purged with their audio.
    static std::expected<QueueStore, QueueError> load(const std::filesystem::path& path,
                                                      const std::filesystem::path& audio_dir,
                                                      app::UtcTime now = app::utc_now());

    // Writes every job to `path` under the file lock.
    std::expected<void, QueueError> persist() const;

    // Appends a new pending job and saves. A failed save is returned; the
    // job stays appended in memory.
    std::expected<QueueJob, QueueError> enqueue(const std::filesystem::path& file_path,
                                                std::optional<std::string> title,
                                                std::optional<std::uint64_t> duration_secs,
                                                app::UtcTime now = app::utc_now());
    // The first job with this exact id, for change in place.
    QueueJob* find_job(std::string_view id);
    // Removes the first job with this id, deletes its audio and its chunk
    // files (inside the audio folder only) and saves. Nothing (and no save)
    // when no job has the id.
    std::expected<std::optional<QueueJob>, QueueError> remove_job(std::string_view id);
    QueueStorageSummary storage_summary() const;
    // Removes every done job with what it left on disk, its audio and its
    // chunk files (inside the audio folder only), and saves, also when none
    // was done. The files go before the save; a done job whose audio cannot
    // be deleted stays listed.
    std::expected<void, QueueError> purge_done_jobs();
    // Removes every job whose audio file is gone, with its chunk files; saves
    // when any was.
    std::expected<std::size_t, QueueError> purge_missing_files();
    // Removes failed jobs last updated more than 30 days before `now`, with
    // their audio and chunk files; saves when any was. Run by the load. A held
    // job (is_held) stays, audio and all.
    std::expected<std::size_t, QueueError> purge_expired_failed(app::UtcTime now = app::utc_now());
    std::vector<QueueJob> jobs_snapshot() const { return jobs; }
};

}  // namespace vantrel::queue
