#pragma once
// User-facing warnings raised below the recording engine (the backend's
// expired-session notice): they go to whatever the composition root installs,
// the recording's warning channel in the program, so that they reach the page
// even mid-recording.

#include <functional>
#include <string>

namespace vantrel::app {

using UserWarningHandler = std::function<void(const std::string& message, bool recoverable)>;

// Replaces the handler (an empty one drops warnings). Thread-safe.
void install_user_warning_handler(UserWarningHandler handler);

// Hands one warning to the installed handler; without one it is dropped.
void report_user_warning(const std::string& message, bool recoverable);

}  // namespace vantrel::app
