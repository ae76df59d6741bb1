/*
 * Exercises the lock around a queue store: one thread keeps the guard while others wait with a
 * time limit, with a stop token or without one. A second part reads the counts, which take no lock
 * and show the figures last published, either by publish_counts() or when a guard is let go. The
 * tests force each order of events with scopes, joins and a short sleep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "queue/queue_handle.h"

namespace vantrel::queue {
namespace {

TEST(QueueHandleTest, AReaderGivesUpWhileTheStoreIsHeldAndGetsItOnceReleased) {
    QueueStore store;
    store.jobs.push_back(QueueJob::create("/a.wav", std::nullopt, std::nullopt));
    QueueHandle handle(std::move(store));
    {
        auto held = handle.lock();
        held->jobs.push_back(QueueJob::create("/b.wav", std::nullopt, std::nullopt));
        std::optional<std::size_t> seen;
        std::jthread reader([&] {
            if (auto guard = handle.try_lock_for(kStatusQueueWait)) seen = (*guard)->jobs.size();
        });
        // Joined inside the scope, so the reader's whole wait falls while `held` is alive, and
        // `seen` is read only after its writer has ended.
        reader.join();
        EXPECT_EQ(seen, std::nullopt);
    }
    auto guard = handle.try_lock_for(kStatusQueueWait);
    ASSERT_TRUE(guard);
    EXPECT_EQ((**guard).jobs.size(), 2u);
}

QueueJob job_with(JobStatus status) {
    QueueJob job = QueueJob::create("/a.wav", std::nullopt, std::nullopt);
    job.status = status;
    return job;
}

TEST(QueueHandleTest, TheCountsAreTheOnesTheLastHolderLeftAndNeverWait) {
    QueueStore store;
    for (auto status : {JobStatus::Pending, JobStatus::Failed, JobStatus::Done, JobStatus::Uploading})
        store.jobs.push_back(job_with(status));
    QueueHandle handle(std::move(store));
    // Four jobs in all, two of them in the second figure. Pending is in it and Done is not: adding
    // a Pending job below makes it 3, and turning one Done brings it back to 2.
    EXPECT_EQ(handle.counts(), (QueueCounts{4, 2}));

    auto held = handle.lock();
    held->jobs.push_back(job_with(JobStatus::Pending));
    // Read while the store is held: no wait, the figures of before.
    EXPECT_EQ(handle.counts(), (QueueCounts{4, 2}));
    held.publish_counts();  // a long holder publishes along the way
    EXPECT_EQ(handle.counts(), (QueueCounts{5, 3}));
    held->jobs.front().status = JobStatus::Done;
    { QueueHandle::Guard moved = std::move(held); }  // let go: published
    EXPECT_EQ(handle.counts(), (QueueCounts{5, 2}));
}

TEST(QueueHandleTest, AStopRequestEndsAWaitForTheStoreAndTheNextWaiterGetsIt) {
    QueueHandle handle{QueueStore{}};
    // Held in an optional so that reset() can release the store at a chosen moment.
    std::optional<QueueHandle::Guard> held = handle.lock();
    std::stop_source stop;
    std::optional<bool> stopped_waiter_got_it;
    std::optional<bool> plain_waiter_got_it;
    std::jthread stopped([&] { stopped_waiter_got_it = handle.lock(stop.get_token()).has_value(); });
    // A default stop_token has no stop state, so this wait can end only by getting the store.
    std::jthread plain([&] { plain_waiter_got_it = handle.lock(std::stop_token()).has_value(); });
    // Gives both threads time to be waiting before the stop request comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(stopped_waiter_got_it, false);
    held.reset();
    plain.join();
    EXPECT_EQ(plain_waiter_got_it, true);
}

}  // namespace
}  // namespace vantrel::queue
