#pragma once
// SipHash-1-3: the 64-bit form hashes the device identity, the 128-bit form
// places the paths of the embedded asset table. One implementation serves
// both; it allocates nothing, so a lookup in the asset table stays free of
// allocations.

#include <cstdint>
#include <span>

namespace vantrel::backend {

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message);

// The two output words in the order the algorithm produces them.
struct SipHash128 {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
};

SipHash128 siphash_1_3_128(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message);

}  // namespace vantrel::backend
