#include "platform/confined_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "app/console.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

template <typename T = void>
FileResult<T> failure(int number) {
    return std::unexpected(FileError(number));
}

int retry_open(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Why `name` in `dir` could not be entered as a folder: ELOOP when it is a
// link, else the error the open gave.
int refusal_of(int dir, const char* name, int open_error) {
    struct stat status {};
    if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) return ELOOP;
    return open_error;
}

bool is_plain_relative(const fs::path& below) {
    if (below.empty() || below.is_absolute() || !below.has_filename()) return false;
    for (const auto& part : below) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// The folder that holds the file: the anchor, then each folder of `below`
// entered without following a link (as a path only: a folder on the way
// need not be readable). The last one is opened for reading, so that it can
// be synced.
FileResult<UniqueFd> open_parent(const fs::path& anchor, const fs::path& below) {
    UniqueFd current(retry_open(AT_FDCWD, anchor.c_str(), O_PATH | O_DIRECTORY));
    if (!current) return failure<UniqueFd>(errno);
    for (const auto& part : below.parent_path()) {
        UniqueFd next(retry_open(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        if (!next) return failure<UniqueFd>(refusal_of(current.get(), part.c_str(), errno));
        current = std::move(next);
    }
    UniqueFd readable(retry_open(current.get(), ".", O_RDONLY | O_DIRECTORY));
    if (!readable) return failure<UniqueFd>(errno);
    return readable;
}

std::string temporary_name(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return fmt::format(".{}.{}-{}.part", name, ::getpid(), counter.fetch_add(1));
}

FileResult<void> write_and_sync(int fd, std::span<const std::uint8_t> bytes) {
    if (auto written = write_all(fd, bytes); !written) return written;
    return sync_data(fd);
}

}  // namespace

FileResult<void> replace_file_below(const fs::path& anchor, const fs::path& below, std::span<const std::uint8_t> bytes,
                                    NewFilePermissions permissions) {
    if (!anchor.is_absolute() || !is_plain_relative(below)) return failure(EINVAL);
    auto parent = open_parent(anchor, below);
    if (!parent) return std::unexpected(parent.error());
    const std::string name = below.filename().string();

    // What is at the name now, never following it.
    struct stat existing {};
    const bool replacing = ::fstatat(parent->get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT) return failure(errno);
    if (replacing) {
        if (S_ISLNK(existing.st_mode)) return failure(ELOOP);
        if (S_ISDIR(existing.st_mode)) return failure(EISDIR);
        if (!S_ISREG(existing.st_mode)) return failure(EINVAL);
    }

    const mode_t create_mode = permissions == NewFilePermissions::OwnerOnly ? 0600 : 0666;
    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temporary = temporary_name(name);
        file.reset(retry_open(parent->get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, create_mode));
        if (!file && errno != EEXIST) return failure(errno);
    }
    if (!file) return failure(EEXIST);
    auto remove_temporary = [&] { ::unlinkat(parent->get(), temporary.c_str(), 0); };

    // A replaced file of the user's own choosing keeps its permissions.
    if (replacing && permissions == NewFilePermissions::UserDefault &&
        ::fchmod(file.get(), existing.st_mode & 07777) != 0) {
        const int error = errno;
        remove_temporary();
        return failure(error);
    }
    if (auto written = write_and_sync(file.get(), bytes); !written) {
        remove_temporary();
        return written;
    }
    if (auto closed = close_reporting(file); !closed) {
        remove_temporary();
        return closed;
    }
    if (::renameat(parent->get(), temporary.c_str(), parent->get(), name.c_str()) != 0) {
        const int error = errno;
        remove_temporary();
        return failure(error);
    }
    // The file is in place; a folder that cannot be synced does not undo that.
    // Some file systems cannot sync a folder (EINVAL): nothing to report.
    if (::fsync(parent->get()) != 0 && errno != EINVAL)
        app::print_err(fmt::format("[FILES] ⚠️ {} renommé, mais le dossier n'a pas pu être synchronisé : {}",
                                   (anchor / below).string(), os_error_text(errno)));
    return {};
}

}  // namespace vantrel::platform
