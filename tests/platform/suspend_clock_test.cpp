// The time the machine spent suspended does not move while the machine is
// awake, beyond the few microseconds between its two clock reads (either way).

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
    // 50 ms awake added nothing; the gap between the two reads inside each
    // answer varies, so the answers may differ by that much in either direction.
    EXPECT_LT(std::chrono::abs(after - before), 10ms);
}

}  // namespace
