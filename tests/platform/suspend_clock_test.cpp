// The time the machine spent suspended does not move while the machine is
// awake.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/suspend_clock.h"

namespace {

using namespace std::chrono_literals;

TEST(SuspendClock, StaysPutWhileTheMachineIsAwake) {
    // A thread held up between the two clock reads inside one answer adds
    // that delay to it; the least of a few answers has next to none.
    const auto least_of_five = [] {
        auto least = vantrel::platform::time_spent_suspended();
        for (int i = 0; i < 4; ++i) least = std::min(least, vantrel::platform::time_spent_suspended());
        return least;
    };
    const auto before = least_of_five();
    std::this_thread::sleep_for(500ms);
    const auto after = least_of_five();
    EXPECT_GE(before, 0ns);
    // 500 ms awake added nothing: a clock that counted them would have moved
    // by all of them, and a busy machine holds up a read by far less.
    EXPECT_LT(std::chrono::abs(after - before), 250ms);
}

}  // namespace
