#pragma once
// Base64 with the standard alphabet (RFC 4648) and its "=" padding.
//
// Decoding is strict: the length is a multiple of 4, every character is of
// the alphabet, "=" appears only as the one or two last characters that the
// data's length calls for, and the bits the padding leaves over are zero. So
// every accepted text is the one encoding of its bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::app {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The decoded bytes, or what is wrong with the text ("invalid Base64: ...").
std::expected<std::string, std::string> base64_decode(std::string_view text);

// How many bytes a text of this length and padding decodes to; nothing when
// no valid text has that shape. Cheap: looks only at the length and the end.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

}  // namespace vantrel::app
