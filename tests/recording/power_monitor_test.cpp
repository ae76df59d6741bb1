// The wake-from-sleep monitor on fake clocks: the time suspended between two
// of its ticks decides, the wall clock does not.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "recording/power_monitor.h"
#include "support/audio_fixture.h"
#include "support/fake_task_clock.h"

namespace vantrel::recording {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using std::chrono::milliseconds;

// Drives the monitor against fake sources and checks what it announces. A test schedules changes
// on the fake clock, run() wires the fixture's fields into a PowerMonitorWorld and runs the
// monitor in the test's own thread, and the recorded events and notifications are then inspected.
// The fields are read through callbacks capturing the fixture, so a change scheduled for mid-run
// is seen at the next tick. Anything scheduled must therefore be in place before run() is called.
class PowerMonitor : public ::testing::Test {
protected:
    // Runs the monitor for a minute of fake time (ticks at 0, 5, 10, ... s).
    void run() {
        PowerMonitorWorld world;
        world.clock = &clock;
        world.suspended_time = [this] { return suspended; };
        // Wall time moves with the fake clock from the base wall_ms, so changing wall_ms mid-run
        // imitates someone setting the clock while the suspended time stays as it was.
        world.utc_now_ms = [this] { return wall_ms + clock.elapsed().count(); };
        world.is_recording = [this] { return recording; };
        world.notifier = events.notifier();
        // No stop is ever requested here, so the run's end has to come from the fake clock's 60 s.
        std::stop_source never;
        run_power_monitor(world, never.get_token());
    }
    // At `at` the machine has just woken from a sleep of `slept`.
    void sleep_at(milliseconds at, std::chrono::nanoseconds slept) {
        clock.at(at, [this, slept] { suspended += slept; });
    }
    // The payloads of "system-did-wake" without their time stamps.
    std::vector<ordered_json> wakes() const {
        std::vector<ordered_json> found;
        // Each event is taken by value, so erasing the time stamp below leaves the recorded one
        // untouched.
        for (auto event : events.events("system-did-wake")) {
            EXPECT_TRUE(std::regex_match(event.payload["timestamp"].get<std::string>(),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")))
                << event.payload;
            event.payload.erase("timestamp");
            found.push_back(event.payload);
        }
        return found;
    }

    testing::RecordedEvents& events = testing::RecordedEvents::install();
    testing::FakeTaskClock clock{60s};
    // Starting above zero shows that only the growth between ticks counts: a monitor taking the
    // total as a gap would report an hour's sleep.
    std::chrono::nanoseconds suspended = 1h;  // before the monitor started
    std::int64_t wall_ms = 1'700'000'000'000;
    bool recording = true;
};

TEST_F(PowerMonitor, AGapOf36SecondsOrMoreIsAWakeAndIsAnnounced) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds slept;  // the gap is the 5 s period plus this
        bool recording;
        std::optional<std::uint64_t> sleep_secs;  // nothing: no wake
    };
    // The expected values follow the gap rounded to whole seconds, less the 5 s period. 31 s less
    // 4 µs gives a gap of 35.999996 s, which counts as 36 and reports 31; 30.5 s less 1 ns gives
    // 35.499999999 s, which counts as 35 and is no wake.
    const Case cases[] = {
        {"a 40 s gap while recording", 35s, true, 35},
        {"a 40 s gap while idle", 35s, false, 35},
        {"a 36 s gap", 31s, true, 31},
        {"a 35 s gap", 30s, true, std::nullopt},
        {"36 s read a few microseconds short", 31s - 4us, true, 31},
        {"two minutes read a few microseconds short", 120s - 4us, true, 120},
        {"two minutes read a few microseconds long", 120s + 4us, true, 120},
        {"just short of 35.5 s", 30'500ms - 1ns, true, std::nullopt},
        {"no sleep", 0s, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // A new clock starts again at zero for each case. The suspended total is not reset and
        // keeps growing from case to case, which is harmless as only differences matter.
        clock = testing::FakeTaskClock(60s);
        recording = c.recording;
        sleep_at(12s, c.slept);  // seen at the tick of 15 s
        ::testing::internal::CaptureStderr();
        run();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (!c.sleep_secs) {
            EXPECT_TRUE(wakes().empty());
            EXPECT_TRUE(events.notifications().empty());
            continue;
        }
        EXPECT_EQ(
            wakes(),
            (std::vector<ordered_json>{{{"sleep_duration_secs", *c.sleep_secs}, {"was_recording", c.recording}}}));
        // The remembered moment is that of the tick that noticed the gap, 15 s, not the 12 s at
        // which the sleep was scheduled.
        EXPECT_EQ(get_last_wake_ms(), wall_ms + 15'000);
        EXPECT_NE(printed.find(fmt::format("[POWER-MONITOR] 🌙 Wake détecté après ~{}s de sleep (was_recording={})\n",
                                           *c.sleep_secs, c.recording)),
                  std::string::npos)
            << printed;
        auto notifications = events.notifications();
        // An idle machine still gets the event checked above, but no notification.
        if (!c.recording) {
            EXPECT_TRUE(notifications.empty());
            continue;
        }
        ASSERT_EQ(notifications.size(), 1u);
        EXPECT_EQ(notifications[0].title, "Vantrel — Enregistrement après veille");
        EXPECT_EQ(notifications[0].body, fmt::format("L'app a repris après ~{}s de veille. Vérifie l'audio capté "
                                                     "pendant cette période.",
                                                     *c.sleep_secs));
    }
}

TEST_F(PowerMonitor, TheWallClockSetForwardOrBackIsNoWake) {
    clock.at(12s, [this] { wall_ms += 3'600'000; });
    // Two hours back after one forward leaves the clock an hour behind its start, so both
    // directions are covered in one run.
    clock.at(32s, [this] { wall_ms -= 2 * 3'600'000; });
    run();
    EXPECT_TRUE(wakes().empty());
}

TEST_F(PowerMonitor, EachWakeIsItsOwnEventAndTheLastOneIsRemembered) {
    sleep_at(12s, 40s);
    sleep_at(27s, 60s);
    run();
    EXPECT_EQ(wakes(), (std::vector<ordered_json>{{{"sleep_duration_secs", 40}, {"was_recording", true}},
                                                  {{"sleep_duration_secs", 60}, {"was_recording", true}}}));
    EXPECT_EQ(events.notifications().size(), 2u);
    // The sleep at 27 s is noticed at the tick of 30 s, and its 60 s exclude the earlier 40 s.
    EXPECT_EQ(get_last_wake_ms(), wall_ms + 30'000);
}

TEST_F(PowerMonitor, RunsUntilItsStopRequest) {
    std::stop_source stop;
    PowerMonitorWorld world;
    world.period = 10ms;
    world.suspended_time = [] { return 0ns; };
    // The task holds its own copy of the world, so it does not depend on the local one.
    auto task = app::spawn_named_task("power-wake-monitor",
                                      [world](std::stop_token token) { run_power_monitor(world, token); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(task.finished());
    task.request_stop();
    // Returns only once the monitor has ended, so a monitor deaf to the stop request would hang
    // the test here.
    task.wait();
    EXPECT_TRUE(wakes().empty());
}

}  // namespace
}  // namespace vantrel::recording
