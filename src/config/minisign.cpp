/*
 * Checks a downloaded file against a minisign signature in two stages. Parsing strips the outer
 * Base64, splits the text into lines, decodes the inner Base64 lines and copies their fields into
 * fixed-size arrays after exact length checks. Verification then compares key ids, checks the
 * signature over the file or its hash, and last the global signature over the trusted comment.
 * Parsing alone proves nothing: a parsed trusted comment is just text until verification has
 * succeeded. Errors are made by refused or passed on from a helper that used it, so they share one
 * prefix.
 */
#include "config/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "app/base64.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

namespace vantrel::config {
namespace {

// The blank after the colon belongs to the prefix. What follows the trusted prefix is signed byte
// for byte, so a different cut would make the global signature fail.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A signature file is a few hundred bytes; its trusted comment one line.
constexpr std::size_t kMaxSignatureFileBytes = 4096;
// 65536 bytes at a time, so hashing takes the same memory for an update of any size.
constexpr std::size_t kReadChunk = 1 << 16;

// sodium_init gives 0 on first success, 1 when already initialised and -1 on failure, hence the
// test for >= 0. The result is kept, so a failed start is not retried in this process.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The fixed prefix puts the word "signature" in each message. The result converts to an expected
// of any value type, so all functions here can return it directly.
std::unexpected<std::string> refused(std::string_view what) {
    return std::unexpected(fmt::format("invalid update signature: {}", what));
}

// The lines of a text, each without its "\n" (and a "\r" before it).
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the given text, which must outlive them. A final line break adds no
    // empty line: "a\nb\n" gives two lines, while an empty line in the middle is kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string key_id_text(const MinisignKeyId& id) {
    // Written as minisign prints it: the bytes from last to first.
    std::string text;
    // Two digits per byte keep leading zeros: the bytes 01 02 03 04 05 06 07 08 are written as
    // 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
    return text;
}

std::expected<std::string, std::string> decode_file_text(std::string_view base64_text, std::string_view what) {
    // Only blanks at the two ends are removed, such as a line break after the text. The cast is
    // needed because isspace is undefined for negative char values.
    while (!base64_text.empty() && std::isspace(static_cast<unsigned char>(base64_text.back())))
        base64_text.remove_suffix(1);
    while (!base64_text.empty() && std::isspace(static_cast<unsigned char>(base64_text.front())))
        base64_text.remove_prefix(1);
    if (base64_text.empty()) return refused(fmt::format("no {} is given", what));
    auto text = app::base64_decode(base64_text);
    if (!text) return refused(fmt::format("the {} is not Base64", what));
    // The limit is measured on the decoded text: 4096 bytes pass, 4097 are refused.
    if (text->size() > kMaxSignatureFileBytes) return refused(fmt::format("the {} is too long", what));
    return text;
}

// Global signature message: the file's signature, then the trusted comment.
std::vector<std::uint8_t> global_message(const MinisignSignature& signature) {
    // A 20-byte comment gives a message of 64 + 20 = 84 bytes. The comment goes in without its
    // prefix and line end, as the parser stored it.
    std::vector<std::uint8_t> message(signature.signature.begin(), signature.signature.end());
    message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return message;
}

std::expected<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>, std::string> blake2b_of_file(
    const std::filesystem::path& path) {
    auto file = platform::InputFile::open(path);
    if (!file) return refused(fmt::format("the update cannot be read: {}", file.error().text()));
    crypto_generichash_state state;
    // No key and the maximum length of 64 bytes give plain BLAKE2b-512. The output length enters
    // the hash itself, so a shorter one would be a different hash and not a cut-off one; init and
    // final must agree on it.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<std::uint8_t> buffer(kReadChunk);
    for (;;) {
        auto got = platform::read_up_to(file->fd(), buffer);
        if (!got) return refused(fmt::format("the update cannot be read: {}", got.error().text()));
        if (*got == 0) break;
        // Only the bytes just read are hashed, since after a short read the rest of the buffer
        // still holds older data. An empty file never gets here and yields the hash of empty
        // input.
        crypto_generichash_update(&state, buffer.data(), *got);
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_text) {
    auto text = decode_file_text(base64_text, "public key");
    if (!text) return std::unexpected(text.error());
    const auto lines = lines_of(*text);
    // Lines after the second are ignored.
    if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
        return refused("the public key is not a minisign public-key file");
    auto bytes = app::base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The length is tested
    // before the content, and it keeps the two copies below in bounds: they read bytes 2 to 9 and
    // 10 to 41.
    if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
        return refused("the public key line is not an Ed25519 minisign key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_text) {
    auto text = decode_file_text(base64_text, "signature");
    if (!text) return std::unexpected(text.error());
    const auto lines = lines_of(*text);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return refused("the signature is not a minisign signature file");
    auto line = app::base64_decode(lines[1]);
    // 2 algorithm bytes, 8 of key id and 64 of signature make 74.
    if (!line || line->size() != 74) return refused("the signature line is malformed");
    MinisignSignature signature;
    const std::string_view algorithm(line->data(), 2);
    // The two forms differ only in the case of the second letter, so this comparison must stay
    // case-sensitive. The form decides which bytes the signature is checked against.
    if (algorithm == "Ed") signature.form = MinisignForm::Legacy;
    else if (algorithm == "ED") signature.form = MinisignForm::Prehashed;
    else return refused("the signature's algorithm is unknown");
    std::memcpy(signature.key_id.data(), line->data() + 2, signature.key_id.size());
    std::memcpy(signature.signature.data(), line->data() + 10, signature.signature.size());
    // Copied into a string of its own, because the line is a view into the decoded text, which is
    // gone when this function returns.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = app::base64_decode(lines[3]);
    if (!global || global->size() != 64) return refused("the global signature is malformed");
    std::memcpy(signature.global_signature.data(), global->data(), signature.global_signature.size());
    return signature;
}

std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                      const MinisignSignature& signature,
                                                      const MinisignPublicKey& key) {
    if (!sodium_ready()) return refused("the signature library could not start");
    // The id is only a label and proves nothing about the signer. Comparing it first gives a clear
    // message for a wrong key and avoids reading the file.
    if (signature.key_id != key.key_id)
        return refused(fmt::format("the update is signed with key {}, not with the trusted key {}",
                                   key_id_text(signature.key_id), key_id_text(key.key_id)));
    int verified = -1;
    if (signature.form == MinisignForm::Prehashed) {
        auto hash = blake2b_of_file(file);
        if (!hash) return std::unexpected(hash.error());
        // The signed message is the 64-byte hash, not the file's content.
        verified = crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(), key.key.data());
    } else {
        // This form signs the whole content, and the verify call wants it as one contiguous range,
        // hence the mapping. The bytes belong to the mapping, so the check has to happen inside
        // this block.
        auto mapped = platform::MappedFile::open(file);
        if (!mapped) return refused(fmt::format("the update cannot be read: {}", mapped.error().text()));
        const auto bytes = mapped->bytes();
        verified = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data());
    }
    if (verified != 0) return refused("the signature does not match the downloaded file");
    // The file's signature does not cover the trusted comment. This second check with the same key
    // ties the comment to that very signature, so a comment taken from another release's signature
    // file is refused.
    const auto message = global_message(signature);
    if (crypto_sign_verify_detached(signature.global_signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return refused("the trusted comment's global signature does not match");
    return {};
}

std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file,
                                                      std::string_view signature_base64,
                                                      std::string_view public_key_base64) {
    // The key is parsed first, so when both texts are bad the error names the key. The file is not
    // touched until both have parsed.
    auto key = parse_minisign_public_key(public_key_base64);
    if (!key) return std::unexpected(key.error());
    auto signature = parse_minisign_signature(signature_base64);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign_file(file, *signature, *key);
}

}  // namespace vantrel::config
