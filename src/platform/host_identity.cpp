/*
 * Asks the system for the machine's name and the effective user's login name and gives both as
 * UTF-8. A failed lookup gives an empty optional; invalid bytes are repaired in the host name but
 * refused in the user name.
 */
#include "platform/host_identity.h"

#include <glib.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantrel::platform {
namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as below 0x20.
bool has_control_character(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::optional<std::string> host_name() {
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte less than the zeroed buffer, so a terminator remains even if a long name is cut.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
    std::string raw(buffer);
    if (raw.empty()) return std::nullopt;
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size())),
                                                    &g_free);
    if (!valid) return std::nullopt;
    std::string name(valid.get());
    if (has_control_character(name)) return std::nullopt;
    return name;
}

std::optional<std::string> user_name() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // Growth stops at 1 MiB: 16384 doubles at most six times, and a further ERANGE ends in the
        // failure below.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr) return std::nullopt;
        break;
    }
    std::string name(found->pw_name);
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return std::nullopt;
    return name;
}

}  // namespace vantrel::platform
