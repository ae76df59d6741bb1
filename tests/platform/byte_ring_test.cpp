// The lock-free ring between the sound server's callback and a capture thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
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
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 8),
              (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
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

TEST(ByteRing, ALossIsHandedOverAtItsPlaceInTheStream) {
    ByteRing ring(64);
    std::vector<std::uint8_t> block(24);
    std::iota(block.begin(), block.end(), 1);
    ASSERT_TRUE(ring.write(block.data(), 24));
    ASSERT_TRUE(ring.write(block.data(), 24));
    ASSERT_FALSE(ring.write(block.data(), 24));  // 72 > 64
    ring.mark_lost(24);
    ring.mark_lost(8);  // lost at the same place: one loss of 32

    std::vector<std::uint8_t> out(64);
    EXPECT_EQ(ring.take_lost(), 0u) << "the loss comes after the 48 bytes held";
    ASSERT_EQ(ring.read({out.data(), 16}), 16u);
    ASSERT_TRUE(ring.write(block.data(), 12));  // after the loss
    EXPECT_EQ(ring.read(out), 32u) << "a read stops where the bytes were lost";
    EXPECT_EQ(ring.take_lost(), 32u);
    EXPECT_EQ(ring.take_lost(), 0u) << "given once";
    ASSERT_EQ(ring.read(out), 12u);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 12),
              std::vector<std::uint8_t>(block.begin(), block.begin() + 12));

    // A loss at the end of what was written is there as soon as the reader
    // gets to it, and one noted after that is a new one.
    ring.mark_lost(4);
    EXPECT_EQ(ring.take_lost(), 4u);
    ring.mark_lost(6);
    EXPECT_EQ(ring.take_lost(), 6u);
    EXPECT_EQ(ring.readable(), 0u);
}

TEST(ByteRing, ManyLossesBeforeTheReaderComesKeepTheirPlaces) {
    // More separate losses than the ring keeps track of at once: the later
    // ones wait, and what is written meanwhile is lost too, but nothing
    // moves in the stream. (The ring holds 256 values; the reader meets the
    // first loss only after some 256 further ones were noted.)
    ByteRing ring(1024);
    std::uint32_t position = 0;  // of the reader, in 4-byte values
    bool in_place = true;
    // One step of the reader: a loss, or one value; false when there is neither.
    auto read_one = [&] {
        if (std::size_t lost = ring.take_lost(); lost > 0) {
            position += static_cast<std::uint32_t>(lost / 4);
            return true;
        }
        std::uint32_t value = 0;
        if (ring.read({reinterpret_cast<std::uint8_t*>(&value), 4}, 4) == 0) return false;
        in_place = in_place && value == position;
        ++position;
        return true;
    };
    constexpr std::uint32_t kValues = 5000;
    for (std::uint32_t value = 0; value < kValues; ++value) {
        if (!ring.write(&value, 4)) ring.mark_lost(4);
        // A reader that takes one step now and then: the ring stays full and
        // every few values are lost somewhere else.
        if (value % 3 == 2) (void)read_one();
    }
    while (read_one()) {
    }
    EXPECT_TRUE(in_place);
    EXPECT_EQ(position, kValues) << "every value was read or counted lost";
}

TEST(ByteRing, AWriterThatLosesAndAReaderThatCatchesUpAgreeOnEveryPlace) {
    // The callback's way: what does not fit is noted as lost. The reader
    // rebuilds the stream's positions from the values and the losses.
    ByteRing ring(1024);
    constexpr std::uint32_t kValues = 400'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < kValues; ++i) {
            if (!ring.write(&i, sizeof i)) ring.mark_lost(sizeof i);
        }
        done.store(true);
    });
    std::uint64_t position = 0;  // in values
    std::uint64_t misplaced = 0, lost = 0, read = 0;
    // The reader falls behind now and then, as a capture thread whose file
    // writes stall does.
    for (std::uint64_t round = 0;; ++round) {
        if (round % 2000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        const bool finished = done.load();
        bool moved = false;
        if (std::size_t bytes = ring.take_lost(); bytes > 0) {
            position += bytes / sizeof(std::uint32_t);
            lost += bytes / sizeof(std::uint32_t);
            moved = true;
        }
        std::uint32_t values[16];
        std::size_t bytes = ring.read({reinterpret_cast<std::uint8_t*>(values), sizeof values}, sizeof(std::uint32_t));
        for (std::size_t k = 0; k < bytes / sizeof(std::uint32_t); ++k) {
            misplaced += values[k] != position ? 1 : 0;
            ++position;
            ++read;
        }
        moved = moved || bytes > 0;
        if (!moved && finished) break;
    }
    writer.join();
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(position, kValues) << "every value was read or counted lost";
    EXPECT_GT(read, 0u);
    EXPECT_GT(lost, 0u) << "the writer never found the ring full";
}

}  // namespace
