/*
 * Passes bytes and loss records from one writer to one reader through positions that each side
 * publishes with release stores. The writer advances write_pos_ and losses_head_, the reader
 * read_pos_ and losses_tail_; a slot or byte is reused only after the other side's position has
 * moved past it. The reader alternates read() and take_lost(), since read() stops at a loss until
 * it has been taken.
 */
#include "platform/byte_ring.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantrel::platform {

// The power of two lets `& mask_` replace a modulo: a request for 1000 bytes gives 1024 and the
// mask 1023.
ByteRing::ByteRing(std::size_t capacity)
    : buffer_(std::bit_ceil(std::max<std::size_t>(capacity, 64))), mask_(buffer_.size() - 1) {}

bool ByteRing::write(const void* bytes, std::size_t length) {
    const std::size_t head = write_pos_.load(std::memory_order_relaxed);
    const std::size_t tail = read_pos_.load(std::memory_order_acquire);
    // With 1024 bytes, head 1500 and tail 600, 900 are held, so 124 fit and 125 are refused.
    // Unsigned subtraction keeps this right even if the positions wrap.
    if (length > buffer_.size() - (head - tail)) return false;
    if (waiting_loss_.load(std::memory_order_relaxed) > 0) {
        const std::size_t published = losses_head_.load(std::memory_order_relaxed);
        // With no free slot the waiting loss cannot be recorded, and writing on would move the
        // stream past its place. Once a slot is free the publish below cannot fail, because only
        // the writer fills slots.
        if (published - losses_tail_.load(std::memory_order_acquire) == kLossSlots) return false;
        // The reader may have taken it meanwhile (it had read up to here).
        if (const std::size_t waiting = waiting_loss_.exchange(0, std::memory_order_acq_rel); waiting > 0)
            (void)publish_loss(head, waiting);
    }
    const std::size_t start = head & mask_;
    // The copy splits at the end of the buffer: 100 bytes at offset 1000 of 1024 go 24 to the end
    // and 76 to the front.
    const std::size_t first = std::min(length, buffer_.size() - start);
    if (bytes != nullptr) {
        const auto* source = static_cast<const std::uint8_t*>(bytes);
        std::memcpy(buffer_.data() + start, source, first);
        std::memcpy(buffer_.data(), source + first, length - first);
    } else {
        std::memset(buffer_.data() + start, 0, first);
        std::memset(buffer_.data(), 0, length - first);
    }
    // The release store comes after the copies, so a reader that sees the new position also sees
    // the bytes.
    write_pos_.store(head + length, std::memory_order_release);
    return true;
}

void ByteRing::mark_lost(std::size_t length) {
    if (length == 0) return;
    const std::size_t head = write_pos_.load(std::memory_order_relaxed);
    // Tries the newest record first, then a new slot, then the waiting counter. Once something
    // waits, later losses join it directly, as they share its position.
    if (waiting_loss_.load(std::memory_order_relaxed) > 0 ||
        (!add_to_newest_loss(head, length) && !publish_loss(head, length)))
        waiting_loss_.fetch_add(length, std::memory_order_acq_rel);
}

bool ByteRing::add_to_newest_loss(std::size_t head, std::size_t length) {
    const std::size_t published = losses_head_.load(std::memory_order_relaxed);
    if (published == 0) return false;
    Loss& newest = losses_[(published - 1) % kLossSlots];
    if (newest.position != head) return false;
    std::size_t bytes = newest.bytes.load(std::memory_order_relaxed);
    do {
        // The reader has already collected this record, so bytes added now would never be counted.
        if (bytes == kTaken) return false;
    } while (!newest.bytes.compare_exchange_weak(bytes, bytes + length, std::memory_order_release,
                                                 std::memory_order_relaxed));
    return true;
}

bool ByteRing::publish_loss(std::size_t head, std::size_t length) {
    const std::size_t published = losses_head_.load(std::memory_order_relaxed);
    if (published - losses_tail_.load(std::memory_order_acquire) == kLossSlots) return false;
    Loss& loss = losses_[published % kLossSlots];
    // position is a plain field; the release store of losses_head_ below is what makes it visible
    // to the reader, so it must be set first.
    loss.position = head;
    loss.bytes.store(length, std::memory_order_relaxed);
    losses_head_.store(published + 1, std::memory_order_release);
    return true;
}

std::size_t ByteRing::read(std::span<std::uint8_t> out, std::size_t unit) {
    const std::size_t tail = read_pos_.load(std::memory_order_relaxed);
    std::size_t head = write_pos_.load(std::memory_order_acquire);
    // A loss published before `head` moved past it is seen here.
    const std::size_t taken = losses_tail_.load(std::memory_order_relaxed);
    // With tail 100, head 300 and a loss at 250, at most 150 bytes are given.
    if (taken != losses_head_.load(std::memory_order_acquire))
        head = std::min(head, losses_[taken % kLossSlots].position);
    std::size_t length = std::min(out.size(), head - tail);
    if (unit > 1) length -= length % unit;
    if (length == 0) return 0;
    const std::size_t start = tail & mask_;
    const std::size_t first = std::min(length, buffer_.size() - start);
    std::memcpy(out.data(), buffer_.data() + start, first);
    std::memcpy(out.data() + first, buffer_.data(), length - first);
    read_pos_.store(tail + length, std::memory_order_release);
    return length;
}

std::size_t ByteRing::take_lost() {
    const std::size_t tail = read_pos_.load(std::memory_order_relaxed);
    std::size_t lost = 0;
    for (std::size_t taken = losses_tail_.load(std::memory_order_relaxed);
         taken != losses_head_.load(std::memory_order_acquire); ++taken) {
        Loss& loss = losses_[taken % kLossSlots];
        if (loss.position != tail) break;
        // The swap closes the record against further additions before its slot is given back. A
        // loss marked just after it gets a new record at the same position, which this loop can
        // still add up.
        lost += loss.bytes.exchange(kTaken, std::memory_order_acquire);
        losses_tail_.store(taken + 1, std::memory_order_release);
    }
    // Nothing is written while a loss waits: it is at the write position.
    if (tail == write_pos_.load(std::memory_order_acquire))
        lost += waiting_loss_.exchange(0, std::memory_order_acq_rel);
    return lost;
}

std::size_t ByteRing::readable() const {
    // Called on the writer's thread, a stale read position can only make this count too high.
    return write_pos_.load(std::memory_order_acquire) - read_pos_.load(std::memory_order_relaxed);
}

}  // namespace vantrel::platform
