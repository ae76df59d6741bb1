/*
 * Computes SipHash with one round per message word and three at the end, in a 64-bit and a 128-bit
 * form. Both absorb the message through the same code and differ only in the constants mixed into
 * the state and in the number of output words.
 */
#include "backend/siphash.h"

#include <bit>

namespace vantrel::backend {
namespace {

struct SipState {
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

    // One compression round per message word.
    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }

    // Three finalisation rounds, then the output word.
    std::uint64_t finish() {
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Puts the first byte lowest, whatever the machine's byte order: bytes 01 02 give 0x0201. The
// count must not exceed 8; zero gives 0.
std::uint64_t little_endian_word(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

// The message words and the final length word; the 128-bit form marks v1
// before the first word.
SipState absorb_message(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message, bool wide) {
    SipState state{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                   k1 ^ 0x7465646279746573ULL};
    if (wide) state.v1 ^= 0xee;
    // Rounds down to full words: 13 bytes give 8 here and leave a tail of 5.
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) state.absorb(little_endian_word(message.data() + i, 8));
    const std::uint64_t tail = little_endian_word(message.data() + whole, message.size() - whole);
    // The tail has at most 7 bytes, so the top byte is free for the length modulo 256. An empty
    // message still absorbs this one word.
    state.absorb(tail | (static_cast<std::uint64_t>(message.size() & 0xff) << 56));
    return state;
}

}  // namespace

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    SipState state = absorb_message(k0, k1, message, false);
    state.v2 ^= 0xff;
    return state.finish();
}

SipHash128 siphash_1_3_128(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    SipState state = absorb_message(k0, k1, message, true);
    state.v2 ^= 0xee;
    SipHash128 hash;
    hash.first = state.finish();
    // The second word continues from the state the first finish left behind, so the order of the
    // two calls matters.
    state.v1 ^= 0xdd;
    hash.second = state.finish();
    return hash;
}

}  // namespace vantrel::backend
