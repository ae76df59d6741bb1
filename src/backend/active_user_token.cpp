#include "backend/active_user_token.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "app/event_sink.h"
#include "app/console.h"

namespace vantrel::backend {
namespace {

constexpr std::string_view kSessionExpiredMessage =
    "Session expirée. Reconnectez-vous pour ne pas perdre l'enregistrement en cours.";

std::shared_mutex token_lock;
std::optional<std::string> active_user_token;  // guarded by token_lock
std::atomic<bool> session_expired_notified{false};

std::string utc_now_rfc3339() {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - seconds).count();
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

// The user-facing warning of an expired session. The recording engine's
// warning channel (report_mic_error with recoverable = false) is to carry it;
// until that exists here, the same "mic-device-error" event is sent directly.
void report_session_expired(std::string_view message) {
    emit_event("mic-device-error",
               nlohmann::json{{"message", message}, {"recoverable", false}, {"timestamp", utc_now_rfc3339()}});
}

}  // namespace

void set_active_user_token(std::optional<std::string> token) {
    if (token && token->empty()) token.reset();
    app::print_err(fmt::format("[AUTH-STORE] active_user_token set ({})",
                          token ? fmt::format("len={}", token->size()) : std::string("<none>")));
    std::unique_lock lock(token_lock);
    active_user_token = std::move(token);
}

std::optional<std::string> get_active_user_token() {
    std::shared_lock lock(token_lock);
    return active_user_token;
}

void notify_session_expired_once() {
    if (session_expired_notified.exchange(true)) return;
    report_session_expired(kSessionExpiredMessage);
}

void reset_session_expired_notice() { session_expired_notified.store(false); }

}  // namespace vantrel::backend
