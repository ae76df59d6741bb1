/*
 * Turns sixteen random bytes into hexadecimal text, and compares a candidate with that text
 * without stopping at the first difference.
 */
#include "shell/bridge/bridge_secret.h"

#include "platform/random_bytes.h"

namespace vantrel::shell {

std::expected<BridgeSecret, std::string> BridgeSecret::generate() {
    std::array<std::byte, 16> bytes;
    if (auto filled = platform::fill_random(bytes); !filled) return std::unexpected(filled.error());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::byte b : bytes) {
        // The high half goes first: the byte 0x3f gives '3', then 'f'.
        text += kDigits[std::to_integer<unsigned>(b) >> 4];
        text += kDigits[std::to_integer<unsigned>(b) & 0xf];
    }
    return BridgeSecret(std::move(text));
}

bool BridgeSecret::matches(std::string_view candidate) const {
    if (candidate.size() != text_.size()) return false;
    unsigned difference = 0;
    // Differing bits accumulate, so one wrong character anywhere leaves the result nonzero.
    for (std::size_t i = 0; i < text_.size(); ++i)
        difference |= static_cast<unsigned char>(text_[i]) ^ static_cast<unsigned char>(candidate[i]);
    return difference == 0;
}

}  // namespace vantrel::shell
