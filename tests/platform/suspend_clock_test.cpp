// The time the machine spent suspended: it never goes back and does not move
// while the machine is awake.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/suspend_clock.h"

namespace {

using namespace std::chrono_literals;

TEST(SuspendClock, StaysPutWhileTheMachineIsAwake) {
    const auto before = vantrel::platform::time_spent_suspended();
    std::this_thread::sleep_for(50ms);
    const auto after = vantrel::platform::time_spent_suspended();
    EXPECT_GE(before, 0ns);
    EXPECT_GE(after, before);
    EXPECT_LT(after - before, 10ms);  // 50 ms awake added nothing (beyond the reads' own jitter)
}

}  // namespace
