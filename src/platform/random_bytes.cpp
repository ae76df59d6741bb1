/*
 * Fills a buffer with kernel random bytes, looping because one getrandom call may deliver fewer
 * than asked.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vantrel::platform {

std::expected<void, std::string> fill_random(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything; retry from the same
            // offset.
            if (errno == EINTR) continue;
            return std::unexpected("getrandom: " + os_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace vantrel::platform
