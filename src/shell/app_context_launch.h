#pragma once
// Makes the application context the way the program starts: on a thread of
// its own with an 8 MiB stack, while the main thread waits. When it cannot
// be made the process ends at once, before any window, with one line on the
// standard error and exit code 101.

#include "config/app_context.h"

namespace vantrel::shell {

inline constexpr std::size_t kAppContextStackBytes = 8 * 1024 * 1024;
inline constexpr int kAppContextFailureExitCode = 101;

// `fail_on_purpose` (a test build's hook) makes the building fail.
config::AppContext obtain_app_context(const config::AssetTable& assets, bool fail_on_purpose = false);

}  // namespace vantrel::shell
