#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace vantrel::platform {

std::expected<void, std::error_code> fill_random(std::span<std::uint8_t> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace vantrel::platform
