#include "platform/suspend_clock.h"

#include <time.h>

namespace vantrel::platform {
namespace {

std::chrono::nanoseconds read_clock(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds time_spent_suspended() {
    // Monotonic first: a suspend between the two reads can only add to the
    // answer, never make it negative.
    const auto awake = read_clock(CLOCK_MONOTONIC);
    const auto since_boot = read_clock(CLOCK_BOOTTIME);
    return since_boot > awake ? since_boot - awake : std::chrono::nanoseconds::zero();
}

}  // namespace vantrel::platform
