#pragma once
// A fixed-size ring of bytes between exactly one writer thread and one reader
// thread, without locks: the sound server's callback writes what it receives,
// the capture thread reads it and writes the file. A write that does not fit
// whole is refused whole, so the reader never sees a torn block.
//
// The writer may note a refused block as lost (mark_lost). The loss is kept
// at the point of the stream where it happened: the reader's read() stops
// there, and take_lost() then gives the bytes lost at that point, so that the
// reader can put as many zeros in their place and stay in step with the
// stream's time.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel::platform {

class ByteRing {
public:
    // Room for at least `capacity` bytes (rounded up to a power of two).
    explicit ByteRing(std::size_t capacity);

    // Writer side. `bytes` null means that many zero bytes (a hole in the
    // stream). False, with nothing written, when the bytes do not fit.
    bool write(const void* bytes, std::size_t length);
    // Writer side: `length` bytes were lost at the current write position.
    void mark_lost(std::size_t length);

    // Reader side: moves up to out.size() bytes, rounded down to a multiple
    // of `unit`, into `out`, never past a loss; returns the byte count.
    std::size_t read(std::span<std::uint8_t> out, std::size_t unit = 1);
    std::size_t readable() const;
    // Reader side: the bytes lost at the current read position, each loss
    // given once; 0 when there is none there.
    std::size_t take_lost();

    std::size_t capacity() const { return buffer_.size(); }

private:
    // A loss the reader has not taken yet. While it is the newest one and no
    // byte was written after it, the writer adds later losses to it; the
    // reader takes its bytes by swapping in kTaken, after which the writer
    // starts a new one.
    struct Loss {
        std::size_t position = 0;  // the write position it happened at
        std::atomic<std::size_t> bytes{0};
    };
    static constexpr std::size_t kTaken = static_cast<std::size_t>(-1);
    // Losses not yet taken. While this list is full, a new loss waits and
    // the writes after it are refused (lost too), so that no loss is ever
    // moved to a later point of the stream: a waiting loss is always at the
    // write position, and the reader takes it once it has read up to there.
    static constexpr std::size_t kLossSlots = 64;

    // Adds `length` to the newest loss when it is at `head`; false otherwise.
    bool add_to_newest_loss(std::size_t head, std::size_t length);
    // Publishes a loss at `head`; false when the list is full.
    bool publish_loss(std::size_t head, std::size_t length);

    std::vector<std::uint8_t> buffer_;
    std::size_t mask_;
    // Positions only grow; their difference is the bytes held.
    alignas(64) std::atomic<std::size_t> write_pos_{0};
    alignas(64) std::atomic<std::size_t> read_pos_{0};
    std::array<Loss, kLossSlots> losses_;
    alignas(64) std::atomic<std::size_t> losses_head_{0};   // published (writer)
    alignas(64) std::atomic<std::size_t> losses_tail_{0};   // taken (reader)
    alignas(64) std::atomic<std::size_t> waiting_loss_{0};  // lost while the list was full
};

}  // namespace vantrel::platform
