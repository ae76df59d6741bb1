/*
 * Encodes through GLib and decodes with its own table-driven loop, which can name the offset and
 * symbol at fault. Decoding settles the length and the padding first, then turns the remaining
 * symbols into bytes, and last checks the bits left over. The size function repeats only the shape
 * arithmetic, so a text it gives a size for may still fail to decode.
 */
#include "app/base64.h"

#include <glib.h>

#include <array>

#include <fmt/format.h>

namespace vantrel::app {
namespace {

// Cannot clash with a symbol's value, as those run from 0 to 63.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}
constexpr auto kSymbolValues = make_symbol_values();

// Printable ASCII appears in quotes and other bytes in hex, so a newline reads "byte 0x0A" and the
// error text stays printable.
std::string shown(char symbol) {
    const auto byte = static_cast<unsigned char>(symbol);
    if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", symbol);
    return fmt::format("byte 0x{:02X}", byte);
}

std::unexpected<std::string> fault(std::string what) { return std::unexpected("invalid Base64: " + std::move(what)); }

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // GLib's encoder, written straight into the result.
    std::string text((bytes.size() / 3 + 1) * 4 + 4, '\0');
    // GLib carries the one or two bytes of an unfinished group from the step to the close in these
    // two, which must start at 0. The close writes the last symbols and the padding right after
    // the step's output, and the resize then drops the unused room.
    gint state = 0;
    gint save = 0;
    gsize length = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, text.data(), &state, &save);
    length += g_base64_encode_close(FALSE, text.data() + length, &state, &save);
    text.resize(length);
    return text;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// For example, "QQ==" gives 4 / 4 * 3 - 2 = 1, and an empty text gives 0.
std::optional<std::size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    return text.size() / 4 * 3 - padding;
}

// Empty text decodes to an empty string. "QQ==" decodes to "A", but "QR==" is refused: R is 17,
// whose low four bits are not zero.
std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fault(fmt::format("the length {} is not a multiple of 4", text.size()));
    std::size_t padding = 0;
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
    // Counting stops at three, enough to tell that there are too many: "A===" is reported at
    // offset 1.
    if (padding > 2) return fault(fmt::format("wrong padding at offset {}", text.size() - padding));
    const std::size_t symbols = text.size() - padding;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    // Holds the bits not yet written out in its low end; older ones shift off the top unread. For
    // "TWE=", T and W (19, 22) give 12 bits: 77 goes out as "M" and 4 bits stay. E (4) makes them
    // 10: 97 goes out as "a" and two zero bits remain.
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        const std::uint8_t value = kSymbolValues[static_cast<unsigned char>(text[i])];
        if (value == kNotInAlphabet) {
            // The padding at the end is already cut off, so an "=" met here stands before other
            // symbols.
            if (text[i] == '=') return fault(fmt::format("wrong padding at offset {}", i));
            return fault(fmt::format("symbol {} at offset {}", shown(text[i]), i));
        }
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
        }
    }
    // What the padding leaves over of the last symbol must be zero bits.
    if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0)
        return fault(fmt::format("the last symbol {} at offset {} has bits set past the data", shown(text[symbols - 1]),
                                 symbols - 1));
    return bytes;
}

}  // namespace vantrel::app
