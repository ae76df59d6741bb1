#include "backend/siphash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "app/panic.h"

namespace vantrel::backend {
namespace {

using Mac = std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)>;

}  // namespace

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    std::array<unsigned char, 16> key{};
    for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<unsigned char>(k0 >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
    }
    Mac mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr), &EVP_MAC_free);
    MacContext context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr, &EVP_MAC_CTX_free);
    std::size_t digest_size = 8;
    unsigned int c_rounds = 1;
    unsigned int d_rounds = 3;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &digest_size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    std::array<unsigned char, 8> out{};
    std::size_t written = 0;
    const bool ok = context && EVP_MAC_init(context.get(), key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(context.get(), message.data(), message.size()) == 1 &&
                    EVP_MAC_final(context.get(), out.data(), &written, out.size()) == 1 && written == out.size();
    // OpenSSL's default provider always has SipHash: without it the library
    // is broken, not the input.
    if (!ok) app::panic("OpenSSL SipHash unavailable");
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    return value;
}

}  // namespace vantrel::backend
