/*
 * Opens a path, lets through only a regular file, and hands its descriptor to a move-only owner
 * that closes it once.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vantrel::platform {

std::expected<InputFile, std::string> InputFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing to a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Kept before the close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        return std::unexpected(std::string(std::strerror(error)));
    }
    // The type is read from the open descriptor, so the path cannot come to mean another file
    // between check and use.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string(std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)));
    }
    return InputFile(fd, static_cast<std::uint64_t>(info.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this test a self-move would close the very descriptor it keeps.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vantrel::platform
