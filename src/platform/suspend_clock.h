#pragma once
// How long the machine has spent suspended since it booted: the boot-time
// clock (which counts a suspend) minus the monotonic clock (which does not).
// Neither moves when the wall clock is set, so the difference between two
// readings is the time slept in between and nothing else.

#include <chrono>

namespace vantrel::platform {

std::chrono::nanoseconds time_spent_suspended();

}  // namespace vantrel::platform
