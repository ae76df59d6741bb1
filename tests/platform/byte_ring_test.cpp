// The lock-free ring between the sound server's callback and a capture thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/byte_ring.h"

namespace {

using vantrel::platform::ByteRing;

TEST(ByteRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFitWhole) {
    ByteRing ring(64);
    ASSERT_EQ(ring.capacity(), 64u);
    std::vector<std::uint8_t> block(40);
    std::iota(block.begin(), block.end(), 0);
    ASSERT_TRUE(ring.write(block.data(), block.size()));
    EXPECT_FALSE(ring.write(block.data(), 30));  // 40 + 30 > 64: refused whole
    EXPECT_EQ(ring.readable(), 40u);

    std::vector<std::uint8_t> out(64);
    ASSERT_EQ(ring.read({out.data(), 30}), 30u);
    ASSERT_TRUE(ring.write(block.data(), 40));  // wraps around the end
    ASSERT_EQ(ring.read(out), 50u);
    std::vector<std::uint8_t> expected(block.begin() + 30, block.end());
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 50), expected);
}

TEST(ByteRing, HolesAreZerosAndReadsStopAtWholeFrames) {
    ByteRing ring(64);
    std::vector<std::uint8_t> ones(6, 1);
    ASSERT_TRUE(ring.write(ones.data(), ones.size()));
    ASSERT_TRUE(ring.write(nullptr, 5));
    std::vector<std::uint8_t> out(16, 9);
    EXPECT_EQ(ring.read(out, 4), 8u);  // 11 bytes held, frames of 4
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 8), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(ring.readable(), 3u);
}

TEST(ByteRing, OneWriterAndOneReaderLoseNothingThatWasAccepted) {
    ByteRing ring(4096);
    constexpr std::uint32_t kBlocks = 200'000;
    std::uint64_t accepted_sum = 0;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < kBlocks; ++i) {
            std::uint32_t value = i;
            if (ring.write(&value, sizeof value)) accepted_sum += value;
        }
        done.store(true);
    });
    std::uint64_t read_sum = 0;
    bool ordered = true;
    std::int64_t last = -1;
    // Reads until the writer has finished and the ring is empty.
    while (true) {
        const bool finished = done.load();
        std::uint32_t values[64];
        std::size_t bytes = ring.read({reinterpret_cast<std::uint8_t*>(values), sizeof values}, sizeof(std::uint32_t));
        for (std::size_t k = 0; k < bytes / sizeof(std::uint32_t); ++k) {
            ordered = ordered && static_cast<std::int64_t>(values[k]) > last;
            last = values[k];
            read_sum += values[k];
        }
        if (bytes == 0 && finished) break;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(read_sum, accepted_sum);
}

}  // namespace
