#include "platform/byte_ring.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantrel::platform {

ByteRing::ByteRing(std::size_t capacity)
    : buffer_(std::bit_ceil(std::max<std::size_t>(capacity, 64))), mask_(buffer_.size() - 1) {}

bool ByteRing::write(const void* bytes, std::size_t length) {
    const std::size_t head = write_pos_.load(std::memory_order_relaxed);
    const std::size_t tail = read_pos_.load(std::memory_order_acquire);
    if (length > buffer_.size() - (head - tail)) return false;
    const std::size_t start = head & mask_;
    const std::size_t first = std::min(length, buffer_.size() - start);
    if (bytes != nullptr) {
        const auto* source = static_cast<const std::uint8_t*>(bytes);
        std::memcpy(buffer_.data() + start, source, first);
        std::memcpy(buffer_.data(), source + first, length - first);
    } else {
        std::memset(buffer_.data() + start, 0, first);
        std::memset(buffer_.data(), 0, length - first);
    }
    write_pos_.store(head + length, std::memory_order_release);
    return true;
}

std::size_t ByteRing::read(std::span<std::uint8_t> out, std::size_t unit) {
    const std::size_t tail = read_pos_.load(std::memory_order_relaxed);
    const std::size_t head = write_pos_.load(std::memory_order_acquire);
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

std::size_t ByteRing::readable() const {
    return write_pos_.load(std::memory_order_acquire) - read_pos_.load(std::memory_order_relaxed);
}

}  // namespace vantrel::platform
