#include "queue/queue_file.h"

#include <optional>

#include "app/json_reading.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/os_error.h"
#include "queue/queue_file_text.h"

namespace vantrel::queue {
namespace {

using app::JsonReadError;
using app::OrderedJson;

QueueError io_error(const platform::FileError& error) { return QueueError::io(error.text()); }

std::expected<std::vector<QueueJob>, JsonReadError> read_store(const OrderedJson& value) {
    auto fields = app::RecordFields::open(value, "struct QueueStore", {"jobs"});
    if (!fields) return std::unexpected(fields.error());
    auto read_jobs = [](const OrderedJson& jobs) { return app::read_sequence(jobs, queue_job_from_json); };
    return fields->required("jobs", read_jobs);
}

std::filesystem::path with_extension(const std::filesystem::path& path, const char* extension) {
    std::filesystem::path result = path;
    result.replace_extension(extension);
    return result;
}

}  // namespace

std::string queue_file_text(std::span<const QueueJob> jobs) {
    // Paths are bytes on Linux; one that is not UTF-8 is written with
    // replacement characters rather than not at all.
    return write_queue_text(jobs);
}

std::expected<std::vector<QueueJob>, std::string> parse_queue_file(std::string_view text) {
    // The file as this program writes it reads without a JSON tree.
    if (auto jobs = read_queue_text_fast(text)) return std::move(*jobs);
    // The file can hold a token (older versions wrote them): its errors, which
    // reach the page and the standard error, show where the problem lies, not
    // what the file says there.
    auto jobs = app::read_json_document(text, read_store);
    if (!jobs) return std::unexpected(app::without_document_text(std::move(jobs.error())));
    return jobs;
}

std::filesystem::path queue_lock_path(const std::filesystem::path& queue_path) {
    return with_extension(queue_path, "json.lock");
}

std::filesystem::path queue_temp_path(const std::filesystem::path& queue_path) {
    return with_extension(queue_path, "json.tmp");
}

std::expected<QueueFileLock, QueueError> QueueFileLock::acquire(const std::filesystem::path& queue_path) {
    // A folder that cannot be made shows up as the lock file's failure.
    (void)platform::create_private_dirs(queue_path.parent_path());
    auto fd = platform::open_private_file(queue_lock_path(queue_path), platform::OpenMode::Append);
    if (!fd) return std::unexpected(io_error(fd.error()));
    if (auto locked = platform::lock_exclusive(fd->get()); !locked) return std::unexpected(io_error(locked.error()));
    return QueueFileLock(std::move(*fd));
}

std::expected<void, QueueError> write_queue_file(const std::filesystem::path& queue_path,
                                                 std::span<const QueueJob> jobs) {
    // The temporary sibling is synced, renamed over the file and the folder
    // synced: the new name survives a power loss, and a failed save leaves
    // the old file whole. The text goes to it in blocks as it is made.
    auto replacement = platform::FileReplacement::begin(queue_path, queue_temp_path(queue_path));
    if (!replacement) return std::unexpected(io_error(replacement.error()));
    std::optional<platform::FileError> failed;
    write_queue_text(jobs, [&](std::string_view block) {
        auto written = replacement->write(block);
        if (!written) failed = written.error();
        return written.has_value();
    });
    if (failed) return std::unexpected(io_error(*failed));
    if (auto committed = replacement->commit(); !committed) return std::unexpected(io_error(committed.error()));
    return {};
}

std::expected<QueueFileBytes, QueueError> read_queue_file_bytes(const std::filesystem::path& queue_path) {
    // Mapped rather than read into a string: a large queue's text would need
    // memory of its own, fresh and faulted in page by page at every load.
    // The file is only ever replaced by a rename, never rewritten in place.
    auto mapped = platform::MappedFile::open(queue_path);
    if (!mapped) return std::unexpected(io_error(mapped.error()));
    return std::move(*mapped);
}

}  // namespace vantrel::queue
