/*
 * Hashes an already open file with SHA-256, one block at a time, so memory use stays the same for
 * a file of any size. The OpenSSL context goes through init, one update per block and a single
 * final, in that order, and the raw digest is then spelled out in hexadecimal. A failure at any
 * step returns its text at once, so a partial digest never gets out.
 */
#include "backend/file_digest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/os_error.h"

namespace vantrel::backend {
namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;

// Lets unique_ptr own the OpenSSL context, so each early return below frees it.
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::expected<std::string, std::string> sha256_hex(const platform::InputFile& file) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("SHA-256 is not available"));

    std::vector<unsigned char> block(kBlockBytes);
    std::uint64_t offset = 0;
    while (offset < file.size()) {
        // The last block is cut to what remains: a file of 600 KiB is read as 256, 256 and 88 KiB.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - offset));
        auto got = platform::pread_up_to(file.fd(), std::span(block.data(), want), offset);
        if (!got) return std::unexpected(got.error());
        // Fewer bytes than asked for means the file ended before the size it was opened with.
        if (*got < want) return std::unexpected(std::string("the file became shorter while it was read"));
        if (EVP_DigestUpdate(context.get(), block.data(), want) != 1)
            return std::unexpected(std::string("SHA-256 update failed"));
        offset += want;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::unexpected(std::string("SHA-256 final failed"));
    std::string hex;
    hex.reserve(length * 2);
    // The zero padding keeps two digits per byte: 0x0a gives "0a", not "a".
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

}  // namespace vantrel::backend
