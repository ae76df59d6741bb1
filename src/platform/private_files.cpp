/*
 * Creates folders and writes files with owner-only modes, handing system failures back as error
 * codes. write_private_file chains the steps: open_private_file creates or empties the file and
 * narrows its mode, write_all pushes the bytes out, and an explicit close reports late errors. A
 * UniqueFd owns the descriptor until that close, so an early return still closes it.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vantrel::platform {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Top-down first: most calls find the folder or only its last level missing.
std::expected<void, std::error_code> make_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    if (::mkdir(folder.c_str(), kFolderMode) == 0) return {};
    int error = errno;
    // ENOENT means a parent is missing; any other error, EEXIST included, is settled by whether a
    // folder stands there now.
    if (error != ENOENT) {
        if (is_folder(folder)) return {};
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    auto parent = folder.parent_path();
    // The parent of "/" is "/" itself, so this ends the recursion; for a relative "a" the parent
    // is empty, which counts as made.
    if (parent == folder) return std::unexpected(std::error_code(error, std::system_category()));
    if (auto made = make_folders(parent); !made) return made;
    // Another process may have created the folder since the first attempt, and that counts as
    // success.
    if (::mkdir(folder.c_str(), kFolderMode) == 0 || is_folder(folder)) return {};
    return std::unexpected(last_os_error());
}

}  // namespace

std::expected<void, std::error_code> create_private_dirs(const std::filesystem::path& folder) {
    // "a/b/" and "a/b" are the same folder.
    auto path = folder;
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return make_folders(path);
}

std::expected<UniqueFd, std::error_code> open_private_file(const std::filesystem::path& file, OpenMode mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
    flags |= mode == OpenMode::Append ? O_APPEND : O_TRUNC;
    int fd;
    do {
        fd = ::open(file.c_str(), flags, kFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_os_error());
    UniqueFd owned(fd);
    // The mode given to open applies just to a newly created file, so an existing one needs this
    // check.
    struct stat info {};
    // A file made by someone else's umask, or before this rule: narrow it.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        (void)::fchmod(fd, kFileMode);
    return owned;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        // Without this, a write that accepts nothing would repeat forever.
        if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

std::expected<void, std::error_code> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
    auto fd = open_private_file(file, OpenMode::Replace);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_all(fd->get(), bytes); !written) return written;
    // release() gives up ownership so that the descriptor is not closed twice; after EINTR, Linux
    // has already freed it.
    if (::close(fd->release()) != 0 && errno != EINTR) return std::unexpected(last_os_error());
    return {};
}

}  // namespace vantrel::platform
