#pragma once
// SipHash-1-3 with 64-bit output, the hash of the device identity, computed
// by OpenSSL (whose SipHash takes its round counts as parameters).

#include <cstdint>
#include <span>

namespace vantrel::backend {

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message);

}  // namespace vantrel::backend
