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
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vantrel::queue
