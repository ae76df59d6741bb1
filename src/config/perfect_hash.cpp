/*
 * Hashes a path with keyed SipHash-1-3 and cuts the result into three 32-bit parts; the second
 * word's upper half is dropped.
 */
#include "config/perfect_hash.h"

#include "backend/siphash.h"

namespace vantrel::config {

PathHash hash_path(std::uint64_t key, std::string_view path) {
    const backend::SipHash128 hash = backend::siphash_1_3_128(
        0, key, {reinterpret_cast<const unsigned char*>(path.data()), path.size()});
    return {static_cast<std::uint32_t>(hash.first >> 32), static_cast<std::uint32_t>(hash.first),
            static_cast<std::uint32_t>(hash.second)};
}

}  // namespace vantrel::config
