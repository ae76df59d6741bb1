#pragma once
// The placement rule of the asset table's perfect-hash maps, shared by the
// lookup and by the build tool that chooses the key and the displacements:
// SipHash-1-3 (128-bit, key words 0 and the map's key) of the path gives
// g (bits 32-63 of the first word), f1 (bits 0-31 of the first word) and
// f2 (bits 0-31 of the second word); the pair at g modulo the pair count
// places the path at (d2 + f1 × d1 + f2) mod 2^32, modulo the entry count.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel::config {

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

struct PathHash {
    std::uint32_t g = 0;
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
};

PathHash hash_path(std::uint64_t key, std::string_view path);

inline std::size_t displacement_slot(const PathHash& hash, std::size_t displacement_count) {
    return hash.g % displacement_count;
}

inline std::size_t entry_index(const PathHash& hash, const Displacement& displacement, std::size_t entry_count) {
    const std::uint32_t mixed = displacement.d2 + hash.f1 * displacement.d1 + hash.f2;  // wraps modulo 2^32
    return mixed % entry_count;
}

}  // namespace vantrel::config
