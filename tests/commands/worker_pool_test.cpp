/*
 * Checks the worker pool from outside, by giving it jobs that throw, block or finish and then
 * looking at counters, its thread count and the log. Latches keep jobs blocked for as long as a
 * test needs, which forces the pool to add threads or to leave a job in the queue. Each latch must
 * be released before `wait_idle`, or the wait would never end.
 */
#include "commands/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <regex>
#include <stdexcept>
#include <thread>

#include "app/logging.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

TEST(WorkerPoolFaultTest, AJobThatThrowsIsLoggedAsAPanicAndThePoolGoesOn) {
    testing::ScratchFolder data;
    app::init_logging(data.path());
    std::atomic<int> done{0};
    {
        // With a single base thread, the second job shows that the pool survives the first one's
        // exception.
        WorkerPool pool(1);
        pool.run([] { throw std::runtime_error("job broke"); });
        pool.run([&] { done.fetch_add(1); });
        pool.wait_idle();
    }
    EXPECT_EQ(done.load(), 1);
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(data / "logs")) text += testing::read_file(file.path());
    // The match covers the whole text, so the log must hold exactly this one line.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ \S+ \[PANIC\] at \S*worker_pool\.cpp:\d+ — job broke\n)")))
        << text;
}

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Done>
bool eventually(Done done) {
    // At most 500 pauses of 10 ms, about 5 s, then one last check.
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(WorkerPoolGrowthTest, JobsThatWaitDoNotKeepTheNextOneFromRunning) {
    WorkerPool pool(4, 16);
    std::latch release(1);
    std::atomic<int> waiting{0};
    for (int i = 0; i < 8; ++i)
        pool.run([&] {
            waiting.fetch_add(1);
            release.wait();
        });
    std::atomic<bool> ran{false};
    pool.run([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load() && waiting.load() == 8; }));
    // Eight blocked jobs and the one that ran make nine threads: above the base of 4, below the
    // bound of 16.
    EXPECT_EQ(pool.thread_count(), 9u);
    release.count_down();
    pool.wait_idle();
}

TEST(WorkerPoolGrowthTest, ThePoolStopsGrowingAtItsBoundAndTheExtraThreadsRetireWhenIdle) {
    // One base thread, at most two in all, and 50 ms of idling before an extra one retires.
    WorkerPool pool(1, 2, 50ms);
    std::latch release(1);
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i)
        pool.run([&] {
            started.fetch_add(1);
            release.wait();
        });
    EXPECT_TRUE(eventually([&] { return started.load() == 2; }));
    // Gives a third thread, if one were wrongly started, time to show itself in the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started.load(), 2);  // the third waits for a free thread
    EXPECT_EQ(pool.thread_count(), 2u);
    release.count_down();
    pool.wait_idle();
    EXPECT_EQ(started.load(), 3);
    // Polled, because the extra thread leaves only after its idle time, not when the last job
    // ends.
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 1u; }));
    // Still serving afterwards.
    std::atomic<bool> ran{false};
    pool.run([&] { ran = true; });
    pool.wait_idle();
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace vantrel::commands
