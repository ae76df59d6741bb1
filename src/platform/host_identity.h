#pragma once
// Who and where the program runs: the computer's host name and the user's
// login name, as the backend's device identity uses them.

#include <optional>
#include <string>

namespace vantrel::platform {

// The host name (gethostname), as UTF-8 with every invalid sequence replaced
// by U+FFFD. Nothing when it cannot be read, is empty, or holds a control
// character (it goes into request headers).
std::optional<std::string> host_name();

// The login name of the process's effective user (the password database).
// Nothing when there is no entry or the name is not valid UTF-8.
std::optional<std::string> user_name();

}  // namespace vantrel::platform
