#include "commands/launch_commands.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/console.h"
#include "commands/frontend_ready.h"
#include "platform/disk_space.h"
#include "platform/random_bytes.h"

namespace vantrel::commands {
namespace {

// 128 random bits in 32 lower-case hexadecimal digits, made on the first call
// and the same for the rest of the process.
std::expected<std::string, std::string> session_nonce() {
    static std::mutex mutex;
    static std::optional<std::string> nonce;
    std::lock_guard lock(mutex);
    if (!nonce) {
        std::array<std::byte, 16> bytes{};
        if (auto filled = platform::fill_random(bytes); !filled)
            return std::unexpected("no random bytes for the session nonce: " + filled.error());
        std::string digits;
        for (std::byte byte : bytes) digits += fmt::format("{:02x}", std::to_integer<unsigned>(byte));
        nonce = std::move(digits);
    }
    return *nonce;
}

// MiB (rounded down) free for the user on the file system of the data folder;
// 0 when it cannot be measured.
std::uint64_t available_disk_space_mb(const std::filesystem::path& data_dir) {
    auto bytes = platform::available_bytes(data_dir);
    if (!bytes) {
        app::print_err(fmt::format("⚠️ [CORIX] free space of {} unknown: {}", app::debug_quoted(data_dir.string()),
                                   platform::os_error_text(bytes.error())));
        return 0;
    }
    return *bytes >> 20;
}

}  // namespace

void register_launch_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state) {
    dispatcher.add<>("notify_frontend_ready", CommandKind::Sync, {}, []() -> CommandReply {
        mark_frontend_mounted();
        app::print_out("[READY] frontend monté (notify_frontend_ready)");
        return nullptr;
    });
    dispatcher.add<>("get_session_nonce", CommandKind::Sync, {}, []() -> CommandReply {
        auto nonce = session_nonce();
        if (!nonce) return std::unexpected(std::move(nonce.error()));
        return Json(std::move(*nonce));
    });
    // The flag as the connectivity checks last stored it; nothing goes out.
    dispatcher.add<>("quick_online_check", CommandKind::Sync, {},
                     [state]() -> CommandReply { return state->online.get(); });
    dispatcher.add<>("get_available_disk_space_mb", CommandKind::Sync, {},
                     [state]() -> CommandReply { return available_disk_space_mb(state->paths.data_dir); });
}

}  // namespace vantrel::commands
