/*
 * Checks how a live-stream buffer behaves between a thread that pushes samples and one that drains
 * them. A push is taken whole, or dropped whole and counted, because the buffer would pass
 * 4,320,000 samples or because its lock is held at that moment. A drain hands over all the samples
 * with their rate. The last two tests go through a shared slot, where pushes reach whichever
 * buffer is installed. The slot and the drop count outlive a single buffer, so each test starts by
 * clearing both.
 */
#include "recording/chunk_buffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::recording {
namespace {

struct Warning {
    std::string message;
    bool recoverable;
};

class ChunkBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_dropped_stream_batches_count();
        uninstall_stream_buffer();
    }
    void TearDown() override { uninstall_stream_buffer(); }

    // The callback captures `this`, so the buffer must not be pushed to once the fixture is gone.
    // The mutex covers pushes from other threads; the tests read `warnings_` without it, after
    // their pushes have returned.
    std::shared_ptr<ChunkBuffer> buffer_with_recorded_warnings() {
        return new_chunk_buffer([this](const std::string& message, bool recoverable) {
            std::lock_guard lock(warnings_mutex_);
            warnings_.push_back({message, recoverable});
        });
    }

    std::mutex warnings_mutex_;
    std::vector<Warning> warnings_;
};

TEST_F(ChunkBufferTest, ANewBufferReservesThirtySecondsAt48kHz) {
    auto buffer = new_chunk_buffer();
    EXPECT_GE(buffer->capacity(), 1'440'000u);
    auto [samples, rate] = buffer->take_samples();
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(rate, 48000u);
    EXPECT_FALSE(buffer->above_high_watermark());
}

TEST_F(ChunkBufferTest, HighWatermark) {
    struct Case {
        std::size_t held;
        bool above;
    };
    // The mark is inclusive and sits at 67.5 s of 48 kHz sound, three quarters of the 4,320,000
    // limit.
    for (const auto& c : std::vector<Case>{{0, false}, {3'239'999, false}, {3'240'000, true}, {4'320'000, true}}) {
        SCOPED_TRACE(c.held);
        auto buffer = new_chunk_buffer();
        buffer->push_samples(std::vector<std::int16_t>(c.held, 1));
        EXPECT_EQ(buffer->above_high_watermark(), c.above);
    }
}

TEST_F(ChunkBufferTest, APushBeyondNinetySecondsIsRefusedWholeAndReported) {
    auto buffer = buffer_with_recorded_warnings();
    buffer->push_samples(std::vector<std::int16_t>(4'319'500, 1));
    ::testing::internal::CaptureStderr();
    // 4,319,500 + 1000 would pass the limit by 500. Half of the block would still fit, but none of
    // it is taken.
    buffer->push_samples(std::vector<std::int16_t>(1000, 2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[STREAM] ⚠️ ChunkBuffer plein (4319500 samples), batch #1 droppé\n");
    EXPECT_EQ(dropped_stream_batches_count(), 1u);

    // Exactly up to the limit is still accepted.
    buffer->push_samples(std::vector<std::int16_t>(500, 3));
    EXPECT_EQ(dropped_stream_batches_count(), 1u);

    ::testing::internal::CaptureStderr();
    // The buffer is now exactly full, so even a single sample is refused. Nineteen refusals after
    // the first one end at #20, passing the warnings due at 10 and 20.
    for (int i = 0; i < 19; ++i) buffer->push_samples(std::vector<std::int16_t>(1, 4));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dropped_stream_batches_count(), 20u);
    EXPECT_NE(printed.find("[STREAM] ⚠️ ChunkBuffer plein (4320000 samples), batch #20 droppé\n"),
              std::string::npos);

    // Warned at the first refusal and at every tenth.
    ASSERT_EQ(warnings_.size(), 3u);
    const char* expected[] = {
        "Streaming admin dégradé : 1 batches perdus (buffer plein, réseau lent ?). Le WAV final sur disque reste "
        "intact.",
        "Streaming admin dégradé : 10 batches perdus (buffer plein, réseau lent ?). Le WAV final sur disque reste "
        "intact.",
        "Streaming admin dégradé : 20 batches perdus (buffer plein, réseau lent ?). Le WAV final sur disque reste "
        "intact.",
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(warnings_[i].message, expected[i]);
        EXPECT_TRUE(warnings_[i].recoverable);
    }

    auto [samples, rate] = buffer->take_samples();
    ASSERT_EQ(samples.size(), 4'320'000u);
    // The 3s begin right where the 1s end, so nothing of the refused 2s lies between them, and a
    // last sample of 3 shows that the 4s stayed out.
    EXPECT_EQ(samples[4'319'499], 1);
    EXPECT_EQ(samples[4'319'500], 3);
    EXPECT_EQ(samples.back(), 3);
}

TEST_F(ChunkBufferTest, APushWhileTheBufferIsBusyIsDroppedSilently) {
    auto buffer = buffer_with_recorded_warnings();
    buffer->push_samples(std::vector<std::int16_t>(10, 1));

    // Another thread (the live task's place) holds the samples lock.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Takes the samples lock, reports it through `held` and waits. cv.wait() gives up only `m`, so
    // the samples lock stays taken until `release` is set.
    std::jthread holder([&] {
        std::lock_guard samples(buffer->samples_lock());
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    ::testing::internal::CaptureStderr();
    // This push has to return without waiting: `release` is set further down on this same thread,
    // so a push that blocked on the lock would hang the test.
    buffer->push_samples(std::vector<std::int16_t>(10, 2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    holder.join();

    EXPECT_EQ(dropped_stream_batches_count(), 1u);
    // Even the first drop gives no warning here, unlike the first refusal by a full buffer; only
    // the count shows it.
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(buffer->take_samples().first, std::vector<std::int16_t>(10, 1));
}

TEST_F(ChunkBufferTest, TakeHandsEverythingOverAndLeavesItEmpty) {
    auto buffer = new_chunk_buffer();
    buffer->push_samples(std::vector<std::int16_t>{1, 2, 3});
    buffer->push_samples(std::vector<std::int16_t>{4, 5});
    auto [samples, rate] = buffer->take_samples();
    EXPECT_EQ(samples, (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
    // The storage leaves with the samples, reservation included, so the next push has to grow the
    // buffer again.
    EXPECT_EQ(buffer->capacity(), 0u);
    EXPECT_TRUE(buffer->take_samples().first.empty());
    buffer->push_samples(std::vector<std::int16_t>{6});
    EXPECT_EQ(buffer->take_samples().first, std::vector<std::int16_t>{6});
}

TEST_F(ChunkBufferTest, TheSlot) {
    // Nothing installed: the rate and the pushes go nowhere.
    set_stream_sample_rate(44100);
    push_to_stream_buffer(std::vector<std::int16_t>{1, 2});
    EXPECT_EQ(installed_stream_buffer(), nullptr);
    EXPECT_EQ(dropped_stream_batches_count(), 0u);

    auto first = new_chunk_buffer();
    install_stream_buffer(first);
    // The 44100 set while the slot was empty was not remembered: a new buffer starts at 48000.
    EXPECT_EQ(first->take_samples().second, 48000u);
    set_stream_sample_rate(44100);
    push_to_stream_buffer(std::vector<std::int16_t>{7, 8});
    auto [samples, rate] = first->take_samples();
    EXPECT_EQ(samples, (std::vector<std::int16_t>{7, 8}));
    EXPECT_EQ(rate, 44100u);

    // A later recording's buffer replaces it.
    auto second = new_chunk_buffer();
    install_stream_buffer(second);
    push_to_stream_buffer(std::vector<std::int16_t>{9});
    EXPECT_TRUE(first->take_samples().first.empty());
    EXPECT_EQ(second->take_samples().first, std::vector<std::int16_t>{9});
    EXPECT_EQ(installed_stream_buffer(), second);

    uninstall_stream_buffer();
    push_to_stream_buffer(std::vector<std::int16_t>{10});
    EXPECT_TRUE(second->take_samples().first.empty());
    EXPECT_EQ(installed_stream_buffer(), nullptr);
}

TEST_F(ChunkBufferTest, ConcurrentPushAndDrainLoseOnlyCountedWholeBlocks) {
    constexpr int kBlocks = 20000;           // block numbers fit the samples
    constexpr std::size_t kBlockSize = 480;  // 10 ms at 48 kHz
    auto buffer = new_chunk_buffer();
    install_stream_buffer(buffer);
    std::atomic<bool> done{false};

    // Each block is filled with its own number, and 19,999 still fits an int16. The 9,600,000
    // samples in all are more than twice the limit, so a slow drain can cause refusals as well as
    // a busy lock.
    std::jthread pusher([&] {
        std::vector<std::int16_t> block(kBlockSize);
        for (int b = 0; b < kBlocks; ++b) {
            std::fill(block.begin(), block.end(), static_cast<std::int16_t>(b));
            push_to_stream_buffer(block);
        }
        done = true;
    });
    std::vector<std::int16_t> drained;
    while (true) {
        // Read before the take, not after: if `done` is already set, no push can follow and this
        // take gets the rest. Read afterwards, a block pushed between the two could be left behind
        // uncounted.
        const bool finished = done.load();
        auto [samples, rate] = installed_stream_buffer()->take_samples();
        drained.insert(drained.end(), samples.begin(), samples.end());
        if (finished) break;
        std::this_thread::yield();
    }
    pusher.join();

    ASSERT_EQ(drained.size() % kBlockSize, 0u);
    const std::size_t received = drained.size() / kBlockSize;
    EXPECT_EQ(received + dropped_stream_batches_count(), static_cast<std::size_t>(kBlocks));
    // Blocks arrive whole and in order.
    int previous = -1;
    for (std::size_t i = 0; i < received; ++i) {
        const std::int16_t id = drained[i * kBlockSize];
        for (std::size_t k = 1; k < kBlockSize; ++k) ASSERT_EQ(drained[i * kBlockSize + k], id);
        // Strictly rising but not consecutive, since a dropped block leaves a gap, such as 41
        // followed by 43. Starting from -1 lets block 0 pass.
        ASSERT_GT(id, previous);
        previous = id;
    }
}

}  // namespace
}  // namespace vantrel::recording
