/*
 * Asks the file system for its figures and multiplies them into a byte count that saturates
 * instead of wrapping round.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

namespace vantrel::platform {
namespace {

std::uint64_t capped_product(std::uint64_t blocks, std::uint64_t block_size) {
    // Dividing first finds the overflow before it happens: with 4096-byte blocks, 2^52 blocks or
    // more give the maximum.
    if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * block_size;
}

}  // namespace

std::expected<std::uint64_t, std::error_code> available_bytes(const std::filesystem::path& path) {
    struct statvfs figures {};
    int result = 0;
    do {
        result = ::statvfs(path.c_str(), &figures);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(last_os_error());
    return capped_product(figures.f_bavail, figures.f_frsize);
}

}  // namespace vantrel::platform
