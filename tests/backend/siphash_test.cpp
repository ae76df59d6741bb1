#include "backend/siphash.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

#include "backend/api_client.h"

namespace vantrel::backend {
namespace {

std::vector<unsigned char> counting_bytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

// The reference key 00 01 .. 0f as the two little-endian words.
constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// OpenSSL's SipHash, whose rounds are settable: an independent implementation.
std::uint64_t openssl_siphash(unsigned c_rounds, unsigned d_rounds, std::uint64_t k0, std::uint64_t k1,
                              const std::vector<unsigned char>& message) {
    std::array<unsigned char, 16> key{};
    for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<unsigned char>(k0 >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
    }
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EXPECT_NE(mac, nullptr);
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    size_t digest_size = 8;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &digest_size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    std::array<unsigned char, 8> out{};
    size_t written = 0;
    bool ok = EVP_MAC_init(context, key.data(), key.size(), params) == 1 &&
              EVP_MAC_update(context, message.data(), message.size()) == 1 &&
              EVP_MAC_final(context, out.data(), &written, out.size()) == 1;
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, 8u);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    return value;
}

TEST(SipHashTest, MatchesTheReferenceVectorsOfSipHash24) {
    // From the reference implementation's vectors (key 00..0f, message 00..len-1).
    EXPECT_EQ(siphash_2_4(kRefK0, kRefK1, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash_2_4(kRefK0, kRefK1, counting_bytes(1)), 0x74f839c593dc67fdULL);
    EXPECT_EQ(siphash_2_4(kRefK0, kRefK1, counting_bytes(8)), 0x93f5f5799a932462ULL);
    // The paper's worked example: a 15-byte message.
    EXPECT_EQ(siphash_2_4(kRefK0, kRefK1, counting_bytes(15)), 0xa129ca6149be45e5ULL);
}

// The reference vectors' inputs (every length 0..64, both key sets) hashed
// with 1-3 and 2-4 rounds, checked against OpenSSL.
TEST(SipHashTest, AgreesWithOpenSslForEveryLengthAndBothRoundCounts) {
    for (auto [k0, k1] : {std::pair{kRefK0, kRefK1}, std::pair{std::uint64_t{0}, std::uint64_t{0}}}) {
        for (std::size_t length = 0; length <= 64; ++length) {
            auto message = counting_bytes(length);
            EXPECT_EQ(siphash_1_3(k0, k1, message), openssl_siphash(1, 3, k0, k1, message)) << "length " << length;
            EXPECT_EQ(siphash_2_4(k0, k1, message), openssl_siphash(2, 4, k0, k1, message)) << "length " << length;
        }
    }
}

TEST(DeviceIdTest, HashesHostUserAndOsEachFollowedByFF) {
    // The worked example: the leading zero digit of the value is not written.
    EXPECT_EQ(compute_device_id("abc", "abc", "Windows"), "desktop-271a8b5c2e7bcda");

    // The framing: fields end with 0xFF, no length prefix.
    std::vector<unsigned char> framed;
    for (std::string_view field : {"hôte", "marie", "Linux"}) {
        framed.insert(framed.end(), field.begin(), field.end());
        framed.push_back(0xff);
    }
    EXPECT_EQ(compute_device_id("hôte", "marie", "Linux"), fmt::format("desktop-{:x}", siphash_1_3(0, 0, framed)));
    EXPECT_EQ(compute_device_id("hôte", "marie", "Linux"), compute_device_id("hôte", "marie", "Linux"));
    EXPECT_NE(compute_device_id("ab", "cabc", "Linux"), compute_device_id("abc", "abc", "Linux"));
}

}  // namespace
}  // namespace vantrel::backend
