#pragma once
// A fixed-size ring of bytes between exactly one writer thread and one reader
// thread, without locks: the sound server's callback writes what it receives,
// the capture thread reads it and writes the file. A write that does not fit
// whole is refused whole (the writer counts it as dropped), so the reader
// never sees a torn block.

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

    // Reader side: moves up to out.size() bytes, rounded down to a multiple
    // of `unit`, into `out`; returns the byte count.
    std::size_t read(std::span<std::uint8_t> out, std::size_t unit = 1);
    std::size_t readable() const;

    std::size_t capacity() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t mask_;
    // Positions only grow; their difference is the bytes held.
    alignas(64) std::atomic<std::size_t> write_pos_{0};
    alignas(64) std::atomic<std::size_t> read_pos_{0};
};

}  // namespace vantrel::platform
