/*
 * Wraps the POSIX file calls so that a failure comes back as an errno value in a FileResult, and
 * builds whole-file operations on top of them. Descriptors come from open_retrying, and reads and
 * writes run through move_bytes, so the rules for interruptions and short counts sit in one place.
 * The durable writers share one order: fill a temporary file, sync it, close it, rename it over
 * the final name, then sync the folder. Errors travel through errno until they are captured, so
 * each capture has to come before another call can overwrite it.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "app/console.h"

namespace vantrel::platform {
namespace {

// The owner's execute bit is what lets a folder be entered, so the file mode would not do here.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Call it straight after the failed call, since any system or library call in between may change
// errno.
template <typename T = void>
FileResult<T> last_failure() {
    return std::unexpected(FileError::last());
}

// The one open of the layer: close-on-exec, retried when interrupted.
FileResult<UniqueFd> open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        // Setting the flag in the open itself leaves no moment in which another thread's fork and
        // exec could inherit the descriptor. The mode counts only when O_CREAT is among the flags,
        // and the umask can still take bits away from it.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_failure<UniqueFd>();
    return UniqueFd(fd);
}

// Calls `step(done)` (one read or write of the rest, `done` bytes in) until
// `size` bytes have moved or a step moves nothing; interrupted steps are
// repeated. The bytes moved.
template <typename Step>
FileResult<std::size_t> move_bytes(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0) {
            // `done` has not changed, so the repeated step asks for the same bytes again.
            if (errno == EINTR) continue;
            return last_failure<std::size_t>();
        }
        // For a read this is the end of the file: the caller gets a short count, not an error.
        if (n == 0) break;
        // With a size of 10 and a first step that moves 4, the next step starts at 4 and asks for
        // the remaining 6.
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A write that moves nothing would otherwise be retried for ever.
FileResult<void> all_written(const FileResult<std::size_t>& moved, std::size_t size) {
    if (!moved) return std::unexpected(moved.error());
    // The last step did not fail, so errno says nothing about the short count and EIO is given
    // instead.
    if (*moved < size) return std::unexpected(FileError(EIO));
    return {};
}

FileStatus status_of(const struct stat& info) {
    FileStatus status;
    status.is_regular = S_ISREG(info.st_mode);
    status.is_folder = S_ISDIR(info.st_mode);
    status.is_link = S_ISLNK(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    // The cast is needed because the system clock's tick may be coarser than a nanosecond.
    status.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    return status;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Top-down first: most calls find the folder or only its last level missing.
FileResult<void> make_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    if (::mkdir(folder.c_str(), kFolderMode) == 0) return {};
    // Kept in a variable because the stat inside is_folder can overwrite errno.
    const int error = errno;
    // ENOENT means a parent is missing. For every other error an existing folder counts as
    // success, whatever reason mkdir gave.
    if (error != ENOENT) {
        if (is_folder(folder)) return {};
        return std::unexpected(FileError(error));
    }
    auto parent = folder.parent_path();
    // The root is its own parent, so this ends the recursion. A relative path ends at the empty
    // path instead, which returns success above.
    if (parent == folder) return std::unexpected(FileError(error));
    if (auto made = make_folders(parent); !made) return made;
    // For "a/b/c" with only "a" present, the recursion has just made "a/b" and this makes "a/b/c".
    // The second test accepts a folder that another process made in the meantime.
    if (::mkdir(folder.c_str(), kFolderMode) == 0 || is_folder(folder)) return {};
    return last_failure();
}

// Once a rename is done the data is in place: the folder is synced so that the
// new name survives a power loss, and a folder that cannot be synced is only
// reported.
void sync_folder_after_rename(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent path, and opening "" would fail.
    if (folder.empty()) folder = ".";
    auto dir = open_retrying(folder, O_RDONLY | O_DIRECTORY);
    int error = dir ? 0 : dir.error().number();
    // Some file systems cannot sync a folder (EINVAL): nothing to report.
    if (dir && ::fsync(dir->get()) != 0 && errno != EINVAL) error = errno;
    if (error != 0)
        app::print_err(fmt::format("[FILES] ⚠️ {} renommé, mais le dossier n'a pas pu être synchronisé : {}",
                                   file.string(), os_error_text(error)));
}

}  // namespace

FileError FileError::last() { return FileError(errno); }

std::string FileError::message() const { return std::system_category().message(number_); }

FileResult<UniqueFd> open_existing(const std::filesystem::path& path, int flags) {
    // Left in, O_CREAT would create a missing file, and with mode 0, since no mode is passed here.
    return open_retrying(path, flags & ~O_CREAT);
}

FileResult<UniqueFd> open_owner_only(const std::filesystem::path& path, int flags) {
    auto fd = open_retrying(path, flags | O_CREAT, kFileMode);
    if (!fd) return fd;
    // A file made by someone else's umask, or before this rule: narrow it.
    struct stat info {};
    // The mask 077 covers the group's and others' bits: 0644 leaves 044 and is narrowed, 0600
    // leaves 0 and is not touched. Working on the descriptor means the file checked is the file
    // changed. A failed fchmod does not fail the open.
    if ((flags & O_ACCMODE) != O_RDONLY && ::fstat(fd->get(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        (void)::fchmod(fd->get(), kFileMode);
    return fd;
}

FileResult<UniqueFd> create_owner_only(const std::filesystem::path& path) {
    return open_owner_only(path, O_RDWR | O_TRUNC);
}

FileResult<UniqueFd> create_new_owner_only(const std::filesystem::path& path) {
    // O_EXCL makes the check and the creation one step, and even a dangling link counts as a taken
    // name. The file is always new, so there is no older mode to narrow.
    return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL, kFileMode);
}

FileResult<UniqueFd> open_private_file(const std::filesystem::path& file, OpenMode mode) {
    // O_NOCTTY keeps a terminal device at this path from becoming the controlling terminal of the
    // process.
    return open_owner_only(file, O_WRONLY | O_NOCTTY | (mode == OpenMode::Append ? O_APPEND : O_TRUNC));
}

FileResult<void> close_reporting(UniqueFd& fd) {
    if (!fd) return {};
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (::close(fd.release()) != 0 && errno != EINTR) return last_failure();
    return {};
}

// A count below the buffer's size means the file ended, since interruptions and partial reads are
// continued.
FileResult<std::size_t> read_up_to(int fd, std::span<std::uint8_t> buffer) {
    return move_bytes(buffer.size(),
                      [&](std::size_t done) { return ::read(fd, buffer.data() + done, buffer.size() - done); });
}

FileResult<std::size_t> pread_up_to(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    return move_bytes(buffer.size(), [&](std::size_t done) {
        // The offset moves along with the progress: from offset 100 with 40 bytes read, the next
        // call reads at 140.
        return ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

// After a failure some of the bytes may already be in the file, and the result does not say how
// many.
FileResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return all_written(
        move_bytes(bytes.size(),
                   [&](std::size_t done) { return ::write(fd, bytes.data() + done, bytes.size() - done); }),
        bytes.size());
}

FileResult<void> write_all(int fd, std::string_view bytes) {
    return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

FileResult<void> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return all_written(move_bytes(bytes.size(),
                                  [&](std::size_t done) {
                                      return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                      static_cast<off_t>(offset + done));
                                  }),
                       bytes.size());
}

FileResult<void> seek_to(int fd, std::uint64_t offset) {
    // An offset beyond the end is accepted; a later write there leaves a gap that reads as zeros.
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return last_failure();
    return {};
}

FileResult<void> sync_data(int fd) {
    int rc;
    do {
        // fdatasync also writes the metadata needed to read the data back, such as a new size, but
        // may leave out the timestamps.
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return last_failure();
    return {};
}

FileResult<void> lock_exclusive(int fd) {
    int rc;
    do {
        // The lock belongs to the open file, not to the process: two separate opens of one file
        // exclude each other even within this process, and closing the last descriptor of an open
        // releases its lock.
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return last_failure();
    return {};
}

FileResult<bool> try_lock_exclusive(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    // A lock held elsewhere is an answer, not a failure.
    if (errno == EWOULDBLOCK) return false;
    return last_failure<bool>();
}

FileResult<void> truncate_file(int fd, std::uint64_t size) {
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return last_failure();
    return {};
}

FileResult<FileStatus> file_status(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return last_failure<FileStatus>();
    return status_of(info);
}

FileResult<FileStatus> file_status(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return last_failure<FileStatus>();
    return status_of(info);
}

FileResult<void> set_modified_time(const std::filesystem::path& path, std::chrono::system_clock::time_point modified) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
    // Rounding down keeps the nanoseconds between 0 and 999999999 for times before 1970. At -1.5 s
    // this gives -2 s and 500000000 ns; cutting toward zero would give -1 s and -500000000 ns,
    // which utimensat rejects.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    struct timespec times[2]{};
    // utimensat takes the access time first and the modification time second.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds.count());
    times[1].tv_nsec = static_cast<long>((since_epoch - seconds).count());
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return last_failure<void>();
    return {};
}

FileResult<FileStatus> link_status(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return last_failure<FileStatus>();
    return status_of(info);
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info {};
    // A dangling link gives false, and so does a path whose folder may not be searched.
    return ::stat(path.c_str(), &info) == 0;
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    // The type test is needed because folders carry execute bits too. access checks with the real
    // user id, not the effective one.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

FileResult<std::uint64_t> stat_file_size(const std::filesystem::path& path) {
    auto status = file_status(path);
    if (!status) return std::unexpected(status.error());
    return status->size;
}

FileResult<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return last_failure<std::filesystem::path>();
    return std::filesystem::path(resolved.get());
}

FileResult<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return last_failure<std::vector<std::filesystem::path>>();
    std::vector<std::filesystem::path> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end,
        // so only a cleared errno tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return last_failure<std::vector<std::filesystem::path>>();
            return entries;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Joining copies the name, which the next readdir may overwrite.
        entries.push_back(folder / name);
    }
}

FileResult<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto fd = open_existing(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd) return std::unexpected(fd.error());
    // Asked of the descriptor rather than the path, so the file checked is the one that is read.
    auto status = file_status(fd->get());
    if (!status) return std::unexpected(status.error());
    if (!status->is_regular) return std::unexpected(FileError(EISDIR));
    std::string text;
    std::uint8_t buffer[16 * 1024];
    for (;;) {
        auto got = read_up_to(fd->get(), buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return text;
        // The limit counts bytes really read, not the size in the status, so it also holds for a
        // file that grows meanwhile. With a limit of 20000, a first full read of 16384 leaves room
        // for 3616; a file of exactly the limit passes.
        if (text.size() + *got > max_bytes) return std::unexpected(FileError(EFBIG));
        text.append(reinterpret_cast<const char*>(buffer), *got);
    }
}

// The old contents are gone once the open succeeds, so a later failure leaves the file empty or
// partly written. Nothing is synced either; replace_file_atomically is the one that keeps the old
// contents.
FileResult<void> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
    auto fd = open_private_file(file, OpenMode::Replace);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_all(fd->get(), bytes); !written) return written;
    return close_reporting(*fd);
}

FileResult<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path temporary = file;
    // Appends without a separator, so "a.json" gives "a.json.tmp" in the same folder and thus
    // normally on the same file system, which rename requires.
    temporary += ".tmp";
    return replace_file_atomically(file, bytes, temporary);
}

FileResult<void> replace_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                         const std::filesystem::path& temporary) {
    auto replacement = FileReplacement::begin(file, temporary);
    if (!replacement) return std::unexpected(replacement.error());
    // Returning early destroys `replacement`, and its destructor removes the temporary file.
    if (auto written = replacement->write(bytes); !written) return written;
    return replacement->commit();
}

FileResult<FileReplacement> FileReplacement::begin(const std::filesystem::path& file,
                                                   const std::filesystem::path& temporary) {
    // Opening with Replace empties a temporary file left by an interrupted run. If the open fails,
    // no object exists and nothing is removed.
    auto fd = open_private_file(temporary, OpenMode::Replace);
    if (!fd) return std::unexpected(fd.error());
    return FileReplacement(file, temporary, std::move(*fd));
}

// The source is marked done, or its destructor would delete the temporary file that the new object
// is still writing.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)),
      done_(std::exchange(other.done_, true)) {}

// When commit() has not closed fd_, the file is unlinked while still open: the name goes at once,
// the space when fd_ closes just after.
FileReplacement::~FileReplacement() {
    // A partial temporary file only takes room, which a full disk lacks.
    if (!done_) remove_quietly(temporary_);
}

FileResult<void> FileReplacement::write(std::string_view bytes) { return write_all(fd_.get(), bytes); }

// The sync has to come before the rename, or a power loss could leave the final name on a file
// whose data never reached the disk. Closing first lets a late write error stop the rename. No
// write may follow once fd_ is closed.
FileResult<void> FileReplacement::commit() {
    if (auto s = sync_data(fd_.get()); !s) return s;
    if (auto c = close_reporting(fd_); !c) return c;
    if (auto published = publish_file(temporary_, file_); !published) return published;
    // Set only after the rename, so any earlier failure leaves the cleanup to the destructor. From
    // here on the temporary name is no longer this object's file.
    done_ = true;
    return {};
}

std::filesystem::path partial_name(const std::filesystem::path& path) {
    std::filesystem::path result = path;
    result += ".part";
    return result;
}

FileResult<void> publish_file(const std::filesystem::path& finished, const std::filesystem::path& final_path) {
    // Rename replaces an existing file in one step, but fails with EXDEV when the two paths are on
    // different file systems.
    if (::rename(finished.c_str(), final_path.c_str()) != 0) return last_failure();
    sync_folder_after_rename(final_path);
    return {};
}

FileResult<void> copy_file_durably(const std::filesystem::path& source, const std::filesystem::path& destination) {
    auto in = open_existing(source, O_RDONLY);
    if (!in) return std::unexpected(in.error());
    const std::filesystem::path partial = partial_name(destination);
    // The lambda gathers every failure after this point into one result, so the partial file is
    // removed in a single place, and `out` is closed before that happens.
    auto result = [&]() -> FileResult<void> {
        auto out = create_owner_only(partial);
        if (!out) return std::unexpected(out.error());
        // One buffer of 1 MiB serves the whole copy: a file of 2.5 MiB takes reads of 1, 1 and 0.5
        // MiB, then an empty one that ends the loop.
        std::vector<std::uint8_t> buffer(1 << 20);
        while (true) {
            auto got = read_up_to(in->get(), buffer);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;
            if (auto w = write_all(out->get(), std::span<const std::uint8_t>(buffer.data(), *got)); !w) return w;
        }
        if (auto s = sync_data(out->get()); !s) return s;
        if (auto c = close_reporting(*out); !c) return c;
        return publish_file(partial, destination);
    }();
    if (!result) remove_quietly(partial);
    return result;
}

FileResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only these two errors mean the flag is not supported; others, EEXIST among them, are the
    // real answer.
    if (errno != EINVAL && errno != ENOSYS) return last_failure();
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat info {};
    // lstat sees the link itself, so a dangling link at `to` counts as taken.
    if (::lstat(to.c_str(), &info) == 0) return std::unexpected(FileError(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) return last_failure();
    return {};
}

FileResult<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return last_failure();
    return {};
}

void remove_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

FileResult<void> remove_tree(const std::filesystem::path& folder) {
    std::error_code error;
    // The overload with an error code reports failures through it instead of throwing, and a
    // missing folder sets none.
    std::filesystem::remove_all(folder, error);
    if (error) return std::unexpected(FileError(error.value()));
    return {};
}

FileResult<void> replace_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::path fresh = link;
    // For a link "current" the new one is "current.new". A leftover of that name is unlinked
    // first, because symlink fails on a taken name.
    fresh += ".new";
    (void)::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) return last_failure();
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        // Captured before the cleanup, whose unlink could change errno.
        auto failure = last_failure();
        (void)::unlink(fresh.c_str());
        return failure;
    }
    sync_folder_after_rename(link);
    return {};
}

FileResult<std::filesystem::path> read_symlink(const std::filesystem::path& link) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return last_failure<std::filesystem::path>();
    // readlink cuts a long target without an error and adds no terminator, so a completely filled
    // buffer may hold only part of it. With a PATH_MAX of 4096, a length of 4095 is accepted and
    // 4096 is refused.
    if (static_cast<std::size_t>(length) >= target.size()) return std::unexpected(FileError(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(target);
}

FileResult<void> create_private_dirs(const std::filesystem::path& folder) {
    // "a/b/" and "a/b" are the same folder.
    auto path = folder;
    // "a/b/" has no file name, and its parent path is "a/b". The root also has no file name but is
    // left as it is.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return make_folders(path);
}

FileResult<bool> narrow_private_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes anything but a folder fail with ENOTDIR. The owner check, the mode check
    // and the change below all use this one descriptor, so they concern the same folder.
    auto fd = open_retrying(folder, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return last_failure<bool>();
    // 0755 leaves 055 under the mask and is narrowed; 0700 leaves 0 and gives false.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return false;
    if (::fchmod(fd->get(), kFolderMode) != 0) return last_failure<bool>();
    return true;
}

FileResult<InputFile> InputFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing to a regular file.
    auto fd = open_existing(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!fd) return std::unexpected(fd.error());
    auto status = file_status(fd->get());
    if (!status) return std::unexpected(status.error());
    if (!status->is_regular) return std::unexpected(FileError(status->is_folder ? EISDIR : EINVAL));
    // The descriptor moves into the object. On the failures above it is closed as `fd` goes out of
    // scope.
    return InputFile(std::move(*fd), status->size);
}

}  // namespace vantrel::platform
