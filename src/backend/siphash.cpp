#include "backend/siphash.h"

#include <bit>
#include <cstddef>

namespace vantrel::backend {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    auto compress = [&s](std::uint64_t m) {
        s.v3 ^= m;
        for (int i = 0; i < CompressionRounds; ++i) s.round();
        s.v0 ^= m;
    };
    std::size_t whole = message.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) compress(load_le(message.data() + at, 8));
    // The last block: the remaining bytes, and the message length's low byte on top.
    std::uint64_t last = load_le(message.data() + whole, message.size() - whole) |
                         (static_cast<std::uint64_t>(message.size() & 0xff) << 56);
    compress(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < FinalizationRounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    return siphash<1, 3>(k0, k1, message);
}

std::uint64_t siphash_2_4(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    return siphash<2, 4>(k0, k1, message);
}

}  // namespace vantrel::backend
