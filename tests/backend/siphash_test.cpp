// SipHash-1-3 in both output sizes against OpenSSL's SipHash, an
// independent implementation that takes its round counts as parameters.

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "backend/siphash.h"

namespace vantrel::backend {
namespace {

// Computes the reference value through OpenSSL's EVP_MAC interface. The size picks the form of the
// hash as well as the length of the result: 8 bytes for the 64-bit form, 16 for the 128-bit one.
std::vector<unsigned char> openssl_siphash_1_3(std::uint64_t k0, std::uint64_t k1, const std::string& message,
                                               std::size_t size) {
    std::array<unsigned char, 16> key{};
    for (int i = 0; i < 8; ++i) {
        // Both halves go in low byte first, k0 before k1. The third key of the test,
        // 0x0706050403020100 and 0x0f0e0d0c0b0a0908, thus becomes the bytes 00, 01, 02 up to 0f.
        key[i] = static_cast<unsigned char>(k0 >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
    }
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr), &EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()), &EVP_MAC_CTX_free);
    // The parameter array keeps the addresses of these variables and of size, so they must live
    // until EVP_MAC_init has read them. Left out, the rounds would be OpenSSL's default of 2 and
    // 4.
    unsigned int c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    std::vector<unsigned char> out(size);
    std::size_t written = 0;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(EVP_MAC_init(context.get(), key.data(), key.size(), params), 1);
    EXPECT_EQ(EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);
    EXPECT_EQ(EVP_MAC_final(context.get(), out.data(), &written, out.size()), 1);
    EXPECT_EQ(written, size);
    return out;
}

// Reads eight bytes, lowest first, so the vector must reach to offset + 8. The cast comes before
// the shift: a byte promoted to int could not be shifted by 32 or more.
std::uint64_t word_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return word;
}

// The span points into the string and copies nothing, so the string has to outlive it.
std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(SipHashTest, BothFormsMatchAnIndependentImplementation) {
    const std::pair<std::uint64_t, std::uint64_t> keys[] = {
        {0, 0}, {0, 0xe207de9eb6020399ULL}, {0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}};
    // Every tail length from 0 to 7 bytes, and whole words.
    std::vector<std::string> messages;
    // Length 16 is two whole words with no tail, 17 is two words and one byte.
    for (std::size_t length = 0; length <= 17; ++length)
        messages.push_back(std::string("/assets/index-1a2b3c4d.js").substr(0, length));
    messages.push_back("/img/logo_vantrelDarkmode.png");
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after the "a".
    messages.push_back(std::string("a\0b", 3));
    // Bytes of 0xff would show a sign extension, and 300 is more than the single length byte in
    // SipHash's last word can hold: it wraps to 44.
    messages.push_back(std::string(300, '\xff'));
    for (const auto& [k0, k1] : keys) {
        for (const std::string& message : messages) {
            const auto narrow = openssl_siphash_1_3(k0, k1, message, 8);
            EXPECT_EQ(siphash_1_3(k0, k1, bytes_of(message)), word_at(narrow, 0)) << message.size();
            // Needs a run of its own: the 128-bit form mixes differently from the start, so its
            // first word is not the 64-bit hash.
            const auto wide = openssl_siphash_1_3(k0, k1, message, 16);
            const SipHash128 hash = siphash_1_3_128(k0, k1, bytes_of(message));
            EXPECT_EQ(hash.first, word_at(wide, 0)) << message.size();
            EXPECT_EQ(hash.second, word_at(wide, 8)) << message.size();
        }
    }
}

}  // namespace
}  // namespace vantrel::backend
