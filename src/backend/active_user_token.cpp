/*
 * Holds the signed-in user's token behind a shared mutex, with a separate atomic flag that limits
 * the expiry warning. Replacing the token does not rearm the warning; only
 * reset_session_expired_notice does.
 */
#include "backend/active_user_token.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "app/console.h"
#include "app/user_warnings.h"

namespace vantrel::backend {
namespace {

constexpr std::string_view kSessionExpiredMessage =
    "Session expirée. Reconnectez-vous pour ne pas perdre l'enregistrement en cours.";

std::shared_mutex token_lock;
std::optional<std::string> active_user_token;  // guarded by token_lock
std::atomic<bool> session_expired_notified{false};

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
    // The copy is made while the lock is still held, so a concurrent replacement cannot alter it.
    return active_user_token;
}

void notify_session_expired_once() {
    // The exchange sets the flag and returns its old value in one step, so among simultaneous
    // callers just one sees false and warns.
    if (session_expired_notified.exchange(true)) return;
    app::report_user_warning(std::string(kSessionExpiredMessage), false);
}

void reset_session_expired_notice() { session_expired_notified.store(false); }

}  // namespace vantrel::backend
