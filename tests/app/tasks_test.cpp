/*
 * Checks how tasks and threads end and how their waits are timed. A body gets a stop token and
 * leaves its wait when a stop is requested. One that throws is caught where it is supervised,
 * which writes a PANIC line to the process log, followed for a named task by a WATCHDOG line. The
 * tests read those lines back from a scratch folder, after waiting for or joining the thread that
 * wrote them.
 */
#include "app/tasks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "app/logging.h"
#include "app/panic.h"
#include "support/scratch_folder.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchFolder;

// The process's log, pointed at a scratch folder for one test; its lines
// without their time stamps.
class ProcessLog {
public:
    // Tests build one of these per round, so init_logging() has to accept a new folder while the
    // process runs on.
    ProcessLog() { init_logging(folder_.path()); }
    // Reads the files in directory order, which is unspecified, so the order of lines is certain
    // only while there is a single file.
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        auto logs = logs_dir();
        if (!logs) return lines;
        for (const auto& file : fs::directory_iterator(*logs)) {
            std::istringstream in(testing::read_file(file.path()));
            // The search starts at index 11 to pass over a blank inside the time stamp and find
            // the one that ends it. Without such a blank, npos + 1 wraps to 0 and the line is kept
            // whole.
            for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ', 11) + 1));
        }
        return lines;
    }
    const fs::path& folder() const { return folder_.path(); }

private:
    ScratchFolder folder_;
};

std::string location(int line) { return fmt::format("{}:{}", __FILE__, line); }

TEST(NamedTaskTest, AFaultEndsOnlyItsTaskWithAPanicThenAWatchdogLine) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        int fault_line;  // 0: the fault's location is unknown, the spawn site stands in
        const char* payload;
    };
    // In the panic row __LINE__ must stay on the same source line as the panic() call, because
    // that line is the location expected in the report. The int has no message to show, so a fixed
    // payload text stands in.
    const Case cases[] = {
        {"panic", [] { panic("queue poisoned"); }, __LINE__, "queue poisoned"},
        {"standard exception", [] { throw std::out_of_range("index 7"); }, 0, "index 7"},
        {"anything else", [] { throw 42; }, 0, "<non-string panic payload>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessLog log;
        // A bystander that must survive the other task's fault. sleep_for() returns false on a
        // stop, which is what ends the loop.
        auto steady = spawn_named_task("power-wake-monitor", [](std::stop_token stop) {
            while (sleep_for(stop, 1h)) {
            }
        });
        ::testing::internal::CaptureStderr();
        // Nothing may come between this line and the spawn, or the + 1 no longer gives the spawn's
        // line.
        const int spawn_line = __LINE__ + 1;  // the spawn's own line
        auto faulty = spawn_named_task("background-sync", [&](std::stop_token) { c.fault(); });
        // The task must have ended before the captured stderr and the log are read, or its report
        // could be missing from them.
        faulty.wait();
        std::string report = ::testing::internal::GetCapturedStderr();

        const std::vector<std::string> expected = {
            "[PANIC] at " + location(c.fault_line ? c.fault_line : spawn_line) + " — " + c.payload,
            "[WATCHDOG] 'background-sync' s'est arrêté sur panic (voir l'entrée PANIC associée)",
        };
        EXPECT_EQ(log.lines(), expected);
        EXPECT_NE(
            report.find("thread 'background-sync' panicked at " + location(c.fault_line ? c.fault_line : spawn_line)),
            std::string::npos)
            << report;

        EXPECT_FALSE(steady.finished());
        steady.request_stop();
        steady.wait();
        EXPECT_EQ(log.lines(), expected) << "a normal end logs nothing";
    }
}

TEST(NamedTaskTest, StopAllTasksStopsAndJoinsThemAll) {
    // The bodies count through a reference, so this must outlive them. stop_all_tasks() joins them
    // before the count is read.
    std::atomic<int> ended{0};
    std::vector<TaskHandle> handles;
    for (const char* name : {"mic-device-watcher", "end-of-meeting-watcher", "silent-mic-watcher"})
        handles.push_back(spawn_named_task(name, [&](std::stop_token stop) {
            // The first tick is an hour away, so in practice only the stop ends the wait and the
            // loop.
            Interval every_hour(1h, Interval::FirstTick::AfterOnePeriod);
            while (every_hour.wait(stop)) {
            }
            ended.fetch_add(1);
        }));
    stop_all_tasks();
    EXPECT_EQ(ended.load(), 3);
    for (const auto& handle : handles) EXPECT_TRUE(handle.finished()) << handle.name();
}

TEST(SupervisedThreadTest, JoinTellsWhetherTheBodyDiedOfAFault) {
    ProcessLog log;
    SupervisedThread fine("mic-capture", [](std::stop_token) {});
    SupervisedThread broken("loopback-capture", [](std::stop_token) { throw std::runtime_error("device vanished"); });
    EXPECT_TRUE(fine.join());
    auto outcome = broken.join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "device vanished");
    EXPECT_FALSE(broken.join()) << "a second join gives the same answer";
    // A SupervisedThread logs the PANIC line alone, without the WATCHDOG line of a named task, and
    // the body that ended normally logs nothing.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("[PANIC] at ")) << log.lines()[0];
    EXPECT_TRUE(log.lines()[0].ends_with(" — device vanished")) << log.lines()[0];

    // Going out of scope asks a waiting body to stop, then joins it.
    std::atomic<bool> stopped{false};
    {
        // The body stores true only if its sleep was cut short. The flag lives outside the block
        // because it is written while the destructor waits for the thread.
        SupervisedThread waiting("waiting", [&](std::stop_token stop) { stopped = !sleep_for(stop, 1h); });
    }
    EXPECT_TRUE(stopped.load());
}

TEST(PanicHookTest, WhatEscapesEverySupervisionPointIsLoggedBeforeTheProcessEnds) {
    struct Case {
        const char* name;
        std::function<void()> escape;
        std::string expected_log;
        const char* expected_stderr;
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("escaped"); }, "[PANIC] at <unknown> — escaped\n",
         "escaped"},
        {"panic", [] { panic("escaped panic"); }, "[PANIC] at " + location(__LINE__) + " — escaped panic\n",
         "escaped panic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder data;
        // An exception leaving a noexcept function calls std::terminate, so it reaches the hook
        // instead of unwinding into the test.
        auto noexcept_caller = [&]() noexcept { c.escape(); };
        // The statement runs in a child process, so the hook and the log setup don't affect this
        // one. The parent then reads the files the child left in the folder.
        EXPECT_DEATH(
            {
                init_logging(data.path());
                install_panic_hook();
                noexcept_caller();
            },
            c.expected_stderr);
        std::string text;
        for (const auto& file : fs::directory_iterator(data / "logs")) text += testing::read_file(file.path());
        // The first 24 characters are the time stamp and its blank. They are cut once for the
        // whole text, so a second log line would remain and fail the comparison.
        ASSERT_GT(text.size(), 24u);
        EXPECT_EQ(text.substr(24), c.expected_log) << "exactly one PANIC line";
    }
}

TEST(IntervalTest, MissedTicksAreSkippedNotMadeUp) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{};
    struct Case {
        int now_ms;
        int next_ms;
    };
    // The next tick is the first one strictly after now: at 10 it is 20, and at 25 it is 30, with
    // the tick at 20 dropped. A now before the start, -5, still gives 10 and not the start itself.
    const Case cases[] = {{0, 10}, {3, 10}, {10, 20}, {25, 30}, {99, 100}, {-5, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(next_tick_after(start, 10ms, start + std::chrono::milliseconds(c.now_ms)),
                  start + std::chrono::milliseconds(c.next_ms))
            << "now " << c.now_ms;
}

TEST(IntervalTest, TheFirstTickIsImmediateAndStopEndsTheWait) {
    // By default the first wait returns at once. The second would last an hour, so the stop
    // requested before it is what ends it.
    Interval every_hour(1h);
    std::stop_source stop;
    EXPECT_TRUE(every_hour.wait(stop.get_token()));
    stop.request_stop();
    EXPECT_FALSE(every_hour.wait(stop.get_token()));
}

TEST(SpedUpTaskClockTest, ItsSecondsPassAHundredTimesFasterAtSpeedAHundred) {
    using Clock = std::chrono::steady_clock;
    SpedUpTaskClock clock(100);
    // Taken before the interval exists, so the real time measured covers both periods in full.
    const Clock::time_point real_start = Clock::now();
    const Clock::time_point its_start = clock.now();
    Interval every_second(1s, Interval::FirstTick::Immediate, clock);
    std::stop_source stop;
    for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(every_second.wait(stop.get_token()));
    const auto real = Clock::now() - real_start;
    EXPECT_GE(clock.now() - its_start, 2s) << "the third tick comes two of its seconds after the first";
    EXPECT_GE(real, 20ms) << "two of its seconds are 20 ms";
    EXPECT_LT(real, 1s) << "not two real seconds";
    stop.request_stop();
    EXPECT_FALSE(clock.sleep_for(stop.get_token(), 1h)) << "a stop ends its wait";
}

}  // namespace
}  // namespace vantrel::app
