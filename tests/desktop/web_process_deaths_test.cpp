// The answer to a dead web process: a reload, except for a second death
// within 30 s of the previous one.

#include "desktop/web_process_deaths.h"

#include <gtest/gtest.h>

namespace vantrel::desktop {
namespace {

using namespace std::chrono_literals;
using Answer = WebProcessDeaths::Answer;

TEST(WebProcessDeaths, AFirstDeathReloadsASecondWithin30sIsToldInstead) {
    WebProcessDeaths deaths;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(deaths.on_death(start), Answer::Reload);
    EXPECT_EQ(deaths.on_death(start + 29s), Answer::Notice);
    // Counted from the last death: the page was not reloaded after the notice.
    EXPECT_EQ(deaths.on_death(start + 29s + 30s), Answer::Reload);
    EXPECT_EQ(deaths.on_death(start + 29s + 30s + 31s), Answer::Reload);
}

}  // namespace
}  // namespace vantrel::desktop
