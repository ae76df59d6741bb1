#pragma once
// Minisign signatures over Ed25519 (libsodium).
//
// A public key is the Base64 text of a two-line minisign public-key file (a
// comment line, then the key line: "Ed", an 8-byte key id and the 32-byte
// key). A signature is the Base64 text of a minisign signature file: an
// untrusted comment, the signature line ("Ed" for the legacy form, signing
// the file itself; "ED" for the pre-hashed form, signing its BLAKE2b-512
// hash), the trusted comment, and the global signature over the signature
// and the trusted comment. A file verifies only when the key ids agree, the
// file's signature holds and the global signature holds.
//
// Every failure's text holds the word "signature".

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::config {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignForm { Legacy, Prehashed };

struct MinisignSignature {
    MinisignForm form = MinisignForm::Prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key of the Base64 text of a public-key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_text);
// The signature of the Base64 text of a signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_text);

// Checks `file` against `signature` with `key`, reading the file from disk
// (streamed for the pre-hashed form, mapped for the legacy one).
std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                      const MinisignSignature& signature, const MinisignPublicKey& key);

// Both texts parsed, then the file checked.
std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                      std::string_view signature_base64,
                                                      std::string_view public_key_base64);

}  // namespace vantrel::config
