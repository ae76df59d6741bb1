#include <gtest/gtest.h>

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
        reader.join();
        EXPECT_EQ(seen, std::nullopt);
    }
    auto guard = handle.try_lock_for(kStatusQueueWait);
    ASSERT_TRUE(guard);
    EXPECT_EQ((**guard).jobs.size(), 2u);
}

}  // namespace
}  // namespace vantrel::queue
