/*
 * Drives a startup timeline with explicit time points and compares what it prints, the profile it
 * returns and that profile's JSON text. The fixture gathers printed lines through a callback and
 * takes one base time, so the results don't depend on how fast the tests run. init() has to come
 * before mark(): an earlier mark is printed but not stored.
 */
#include "app/startup_timing.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using namespace std::chrono_literals;
using Clock = StartupTimeline::Clock;

class StartupTimelineTest : public ::testing::Test {
protected:
    // The callback appends to printed_, which is constructed after timeline_, so it may run only
    // once the fixture is complete.
    StartupTimeline timeline_{[this](std::string_view line) { printed_.emplace_back(line); }};
    std::vector<std::string> printed_;
    const Clock::time_point t0_ = Clock::now();
};

TEST_F(StartupTimelineTest, AMarkBeforeTheClockIsSetIsOnlyReported) {
    timeline_.mark("frontend_bootstrap_start", t0_);
    EXPECT_EQ(printed_, std::vector<std::string>{"[STARTUP] mark('frontend_bootstrap_start') avant init() — skip"});
    auto profile = timeline_.profile();
    EXPECT_TRUE(profile.marks.empty());
    EXPECT_FALSE(profile.initialized);
    EXPECT_EQ(to_json(profile).dump(), R"({"marks":[],"initialized":false})");
}

TEST_F(StartupTimelineTest, MarksKeepTheirOrderWithWholeMillisecondsSinceTheFirstInit) {
    timeline_.init(t0_);
    timeline_.init(t0_ + 5s);  // changes nothing
    // 1999600 us is 1999.6 ms and counts as 1999: the fraction is cut off, not rounded.
    timeline_.mark("app_data_dir_ready", t0_ + 1999600us);
    timeline_.mark("", t0_ + 2s);
    timeline_.mark("app_data_dir_ready", t0_ + 2s + 999us);

    EXPECT_EQ(printed_, (std::vector<std::string>{
                            "[STARTUP] T0 set (process start)",
                            "[STARTUP] app_data_dir_ready +1999ms",
                            "[STARTUP]  +2000ms",
                            "[STARTUP] app_data_dir_ready +2000ms",
                        }));
    auto profile = timeline_.profile();
    EXPECT_TRUE(profile.initialized);
    EXPECT_EQ(profile.marks,
              (std::vector<StartupMark>{{"app_data_dir_ready", 1999}, {"", 2000}, {"app_data_dir_ready", 2000}}));
    EXPECT_EQ(to_json(profile).dump(),
              R"({"marks":[{"label":"app_data_dir_ready","elapsed_ms":1999},{"label":"","elapsed_ms":2000},)"
              R"({"label":"app_data_dir_ready","elapsed_ms":2000}],"initialized":true})");
}

}  // namespace
}  // namespace vantrel::app
