#pragma once
// The program's one file layer: every file and folder it opens, reads,
// writes, syncs, renames or removes goes through here.
//
// - Private: folders are created 0700 and files 0600; an existing file of
//   this user's with wider permissions is narrowed when opened for writing.
// - Robust: interrupted system calls are retried; a read or write that
//   moves nothing ends instead of spinning.
// - Durable: records are replaced through a synced temporary sibling and a
//   rename; finished files are published under their final name only once
//   complete. Once the rename is done the data is in place: a folder that
//   cannot be synced afterwards is reported on the standard error, not as a
//   failure.
//
// Every failure is a `FileError`: the system's error number, shown as the
// system's text and its number ("No such file or directory (os error 2)").

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace vantrel::platform {

class FileError {
public:
    explicit FileError(int number) : number_(number) {}
    // The current errno.
    static FileError last();

    int number() const { return number_; }
    // "No such file or directory (os error 2)".
    std::string text() const { return os_error_text(number_); }
    // The system's text alone ("No such file or directory").
    std::string message() const;

    // A file error reads as its text wherever a text is expected.
    operator std::string() const { return text(); }
    bool operator==(const FileError&) const = default;

private:
    int number_;
};

template <typename T>
using FileResult = std::expected<T, FileError>;

// ---- descriptors -------------------------------------------------------------

// Opens an existing file (flags as for open(2), without O_CREAT; O_CLOEXEC is
// added).
FileResult<UniqueFd> open_existing(const std::filesystem::path& path, int flags);

// Opens a file with O_CREAT added to `flags`. A file created here is 0600; an
// existing regular file of this user's opened for writing is narrowed to 0600.
FileResult<UniqueFd> open_owner_only(const std::filesystem::path& path, int flags);
// Creates (or empties) an owner-only file for reading and writing.
FileResult<UniqueFd> create_owner_only(const std::filesystem::path& path);
// Creates a new owner-only file for writing; fails with EEXIST when the name
// is taken.
FileResult<UniqueFd> create_new_owner_only(const std::filesystem::path& path);

enum class OpenMode {
    Append,   // write-only, every write goes to the end; created when missing
    Replace,  // write-only, emptied first; created when missing
};
// Opens an owner-only file for writing as described above.
FileResult<UniqueFd> open_private_file(const std::filesystem::path& file, OpenMode mode);

// Closes `fd` now and reports a failed close (which can carry a late write
// error). The descriptor is released either way.
FileResult<void> close_reporting(UniqueFd& fd);

// Reads until `buffer` is full or the file ends; the byte count read.
FileResult<std::size_t> read_up_to(int fd, std::span<std::uint8_t> buffer);
// The same at a given offset, without moving the file position.
FileResult<std::size_t> pread_up_to(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);
// Writes all of `bytes` at the file position, or at `offset`.
FileResult<void> write_all(int fd, std::span<const std::uint8_t> bytes);
FileResult<void> write_all(int fd, std::string_view bytes);
FileResult<void> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Moves the file position to `offset` from the start.
FileResult<void> seek_to(int fd, std::uint64_t offset);
// Pushes the file's data to the storage device.
FileResult<void> sync_data(int fd);
// Takes the exclusive advisory lock of the file (waits for it).
FileResult<void> lock_exclusive(int fd);
// Takes it only when no other open file holds it; false when one does.
FileResult<bool> try_lock_exclusive(int fd);
// Cuts or extends the file to `size` bytes.
FileResult<void> truncate_file(int fd, std::uint64_t size);

// ---- what a path or descriptor is ------------------------------------------

struct FileStatus {
    bool is_regular = false;
    bool is_folder = false;
    bool is_link = false;  // only from link_status
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified;
    // Which file this is: two statuses with the same pair are one file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// Follows symbolic links.
FileResult<FileStatus> file_status(const std::filesystem::path& path);
FileResult<FileStatus> file_status(int fd);
// Of the link itself when `path` is one.
FileResult<FileStatus> link_status(const std::filesystem::path& path);
// Sets the file's modification time (its access time is left as it is).
FileResult<void> set_modified_time(const std::filesystem::path& path, std::chrono::system_clock::time_point modified);
// True when something (a file, a folder, a working link) is at `path`.
bool path_exists(const std::filesystem::path& path);
// True when `path` is (or links to) a regular file this process may run.
bool is_executable_file(const std::filesystem::path& path);
// The size of a file, following symbolic links.
FileResult<std::uint64_t> stat_file_size(const std::filesystem::path& path);
// The absolute path with every link, "." and ".." resolved; the file must exist.
FileResult<std::filesystem::path> resolved_path(const std::filesystem::path& path);
// The entries of a folder (full paths), in no particular order.
FileResult<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder);

// ---- whole files -----------------------------------------------------------

// The whole content of a regular file of at most `max_bytes` (EFBIG beyond,
// EISDIR for anything that is not a regular file). Never blocks on a FIFO.
FileResult<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces the contents of `file` in place with `bytes` (0600).
FileResult<void> write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Records that must never be seen half-written: `bytes` go to `file` + ".tmp"
// (or `temporary` when given), reach the disk, and only then take the
// record's name; the folder is synced. On failure the temporary file is
// removed and `file` is as it was. Callers that may save the same file from
// several threads serialise their calls (the temporary name is fixed).
FileResult<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes);
FileResult<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                         const std::filesystem::path& temporary);

// The same record replacement, for bytes made piece by piece: each write goes
// to the temporary file at once, so that a large record never has to be held
// whole in memory. Nothing takes the record's name before commit(); an
// object dropped uncommitted (or whose commit failed) removes its temporary
// file and leaves `file` as it was.
class FileReplacement {
public:
    static FileResult<FileReplacement> begin(const std::filesystem::path& file, const std::filesystem::path& temporary);
    ~FileReplacement();
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    FileResult<void> write(std::string_view bytes);
    // Syncs and closes the temporary file, then renames it over the record.
    FileResult<void> commit();

private:
    FileReplacement(std::filesystem::path file, std::filesystem::path temporary, UniqueFd fd)
        : file_(std::move(file)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

    std::filesystem::path file_;
    std::filesystem::path temporary_;
    UniqueFd fd_;
    bool done_ = false;  // committed, or moved from
};

// A sibling name that no reader of the folder mistakes for a finished file:
// the path with ".part" appended ("merged-x.wav" → "merged-x.wav.part").
std::filesystem::path partial_name(const std::filesystem::path& path);

// Renames a complete, already synced file over its final name, then syncs the
// folder, so that the final name only ever shows a finished file. Fails only
// when the rename fails.
FileResult<void> publish_file(const std::filesystem::path& finished, const std::filesystem::path& final_path);

// Copies a whole file byte for byte to `destination`, written under its
// partial name and published only once complete.
FileResult<void> copy_file_durably(const std::filesystem::path& source, const std::filesystem::path& destination);

// Renames `from` to `to`, failing with EEXIST instead of replacing an
// existing `to`.
FileResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a folder and everything in it; links inside are removed, never
// followed. A missing folder is success.
FileResult<void> remove_tree(const std::filesystem::path& folder);

// Points the symbolic link `link` at `target` in one step: a new link is
// made beside it and renamed over it, then the folder is synced. Readers see
// the old target or the new one, never no link.
FileResult<void> replace_symlink(const std::filesystem::path& link, const std::filesystem::path& target);
// The target a symbolic link holds, as written in it.
FileResult<std::filesystem::path> read_symlink(const std::filesystem::path& link);

// Removes a file (not a folder).
FileResult<void> remove_file(const std::filesystem::path& path);
// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

// ---- folders ---------------------------------------------------------------

// Creates `folder` and every missing parent, each 0700. An existing folder
// (or a link to one) is success; a file in the way fails with EEXIST, a file
// in place of a parent with ENOTDIR.
FileResult<void> create_private_dirs(const std::filesystem::path& folder);

// Narrows an existing folder of this user's to 0700 when it is wider; true
// when its mode was changed. A link is followed; a folder of another user's
// is left as it is.
FileResult<bool> narrow_private_folder(const std::filesystem::path& folder);

// ---- a file to stream from -------------------------------------------------

// A regular file opened for reading, closed when the object goes away. Used to
// stream a file into a request without loading it.
class InputFile {
public:
    // Opens `path` read-only. Fails when it cannot be opened or is not a
    // regular file (EISDIR for a folder, EINVAL for anything else). Never
    // blocks on a FIFO.
    static FileResult<InputFile> open(const std::filesystem::path& path);

    int fd() const { return fd_.get(); }
    // The size when the file was opened.
    std::uint64_t size() const { return size_; }

private:
    InputFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace vantrel::platform

template <>
struct fmt::formatter<vantrel::platform::FileError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const vantrel::platform::FileError& error, Context& context) const {
        return fmt::formatter<std::string_view>::format(error.text(), context);
    }
};
