#pragma once
// "queue.json": its text, and the writes that never leave it half written.
//
// Every writer holds an exclusive flock(2) on the sibling lock file
// ("queue.json.lock", created once and left in place) from before its first
// read or write of the queue file until after the rename. The new text goes
// to "queue.json.tmp", is flushed to the disk, renamed over "queue.json",
// and the folder is synced, so a crash or a power loss leaves either the old
// or the new complete file. flock locks belong to the open file, so they
// exclude other threads of this process as well as other processes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/utc_time.h"
#include "backend/chunked_session.h"
#include "platform/mapped_file.h"
#include "platform/unique_fd.h"
#include "queue/queue_error.h"
#include "queue/queue_job.h"

namespace vantrel::queue {

// {"jobs": [...]} pretty-printed: two spaces per level, no final newline.
std::string queue_file_text(std::span<const QueueJob> jobs);
// The jobs of a queue file's text (an object with the member "jobs", or the
// array [jobs]), or the description of the first problem, with its line and
// column.
std::expected<std::vector<QueueJob>, std::string> parse_queue_file(std::string_view text);

// The siblings of the queue file: its extension replaced.
std::filesystem::path queue_lock_path(const std::filesystem::path& queue_path);  // "json.lock"
std::filesystem::path queue_temp_path(const std::filesystem::path& queue_path);  // "json.tmp"

// The exclusive lock of the queue file's writers, released when destroyed.
class QueueFileLock {
public:
    // Creates the queue's folder when missing (0700), opens the lock file
    // (0600, never truncated) and waits for the lock.
    static std::expected<QueueFileLock, QueueError> acquire(const std::filesystem::path& queue_path);

private:
    explicit QueueFileLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

// Writes the jobs through the temporary file and renames it over the queue
// file. Only called with the lock held. On failure the queue file keeps its
// former content and the temporary file is removed.
std::expected<void, QueueError> write_queue_file(const std::filesystem::path& queue_path,
                                                 std::span<const QueueJob> jobs);

// The whole file, which must exist: text() is its bytes.
using QueueFileBytes = platform::MappedFile;
std::expected<QueueFileBytes, QueueError> read_queue_file_bytes(const std::filesystem::path& queue_path);

// Rewrites one job's upload progress straight in the file, under the lock:
// the first job with `job_id` gets a copy of `state` and `updated_at` =
// `now`. No queue file: success, nothing made. No such job: the file is
// rewritten unchanged. The store in memory is not touched.
std::expected<void, QueueError> update_chunked_state(const std::filesystem::path& queue_path, std::string_view job_id,
                                                     const backend::ChunkedSessionState& state,
                                                     app::UtcTime now = app::utc_now());

// The progress callback an upload of one job reports to: it runs
// update_chunked_state and prints a failure on the standard error; the
// upload goes on either way.
using ChunkedProgress = std::function<void(const backend::ChunkedSessionState&)>;
ChunkedProgress persist_chunked_progress(std::filesystem::path queue_path, std::string job_id);

}  // namespace vantrel::queue
