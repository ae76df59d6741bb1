/*
 * Puts a file under its final name, either over an older one or only if the name is free.
 * Replacing runs in a fixed order: write the temporary file, flush it, close it, rename it, then
 * sync the folder. Flushing before the rename is what keeps the final name from pointing at
 * content that has not reached the disk.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/private_files.h"

namespace vantrel::platform {
namespace {

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    int fd;
    do {
        // parent_path() of a bare name such as "state.json" is empty and means the current folder.
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_os_error());
    UniqueFd owned(fd);
    // Some file systems cannot sync a folder; the rename is still done.
    if (::fsync(fd) != 0 && errno != EINVAL) return std::unexpected(last_os_error());
    return {};
}

}  // namespace

std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& file,
                                                             std::string_view bytes) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        ::unlink(temporary.c_str());
        // The caller's error code was built before unlink ran, so a failing unlink cannot replace
        // the real cause.
        return std::unexpected(error);
    };

    auto fd = open_private_file(temporary, OpenMode::Replace);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_all(fd->get(), bytes); !written) return fail(written.error());
    if (::fdatasync(fd->get()) != 0) return fail(last_os_error());
    // release() ends the wrapper's ownership, so the descriptor is closed just once. EINTR counts
    // as success because Linux has already freed the descriptor by then, and a second close could
    // hit another thread's file.
    if (::close(fd->release()) != 0 && errno != EINTR) return fail(last_os_error());
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(last_os_error());
    return sync_folder(file.parent_path());
}

std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_os_error());
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat info {};
    // lstat does not follow links, so even a dangling link counts as an existing `to`.
    if (::lstat(to.c_str(), &info) == 0) return std::unexpected(std::error_code(EEXIST, std::system_category()));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
    return {};
}

}  // namespace vantrel::platform
