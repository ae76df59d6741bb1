/*
 * Holds one process-wide warning handler behind a mutex and passes each reported warning to it.
 */
#include "app/user_warnings.h"

#include <mutex>

namespace vantrel::app {
namespace {

std::mutex handler_lock;
UserWarningHandler installed;  // guarded by handler_lock

}  // namespace

void install_user_warning_handler(UserWarningHandler handler) {
    std::lock_guard lock(handler_lock);
    installed = std::move(handler);
}

void report_user_warning(const std::string& message, bool recoverable) {
    UserWarningHandler handler;
    {
        std::lock_guard lock(handler_lock);
        // Copied so that the call happens unlocked: a handler may then install another or report
        // again without deadlock.
        handler = installed;
    }
    if (handler) handler(message, recoverable);
}

}  // namespace vantrel::app
