#pragma once
// SipHash with 64-bit output (Aumasson and Bernstein), in its 1-3 and 2-4
// variants. The device identity uses 1-3; 2-4 is the reference's variant.

#include <cstdint>
#include <span>

namespace vantrel::backend {

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message);
std::uint64_t siphash_2_4(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message);

}  // namespace vantrel::backend
