#pragma once
// The front-end watchdog: ten seconds after it starts, reports a page that
// never said it had mounted (a blank page, typically after the web view ran
// out of memory), on the standard error and in the daily log. It changes
// nothing else; the window is left as it is.

#include <chrono>
#include <functional>

#include "app/tasks.h"

namespace vantrel::desktop {

inline constexpr std::chrono::seconds kFrontendWatchdogDelay{10};

// Waits `delay` (a stop ends the wait and the watchdog, silently), then
// reports when `mounted` answers false.
void watch_frontend_mounted(std::stop_token stop, std::chrono::milliseconds delay,
                            const std::function<bool()>& mounted);

// The watchdog on a thread of its own; its owner joins it (a stop request
// cuts the wait short).
app::SupervisedThread start_frontend_watchdog(std::function<bool()> mounted,
                                              std::chrono::milliseconds delay = kFrontendWatchdogDelay);

}  // namespace vantrel::desktop
