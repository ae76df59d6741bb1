#include "app/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace vantrel::app {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed character at `at`, or 0; `valid_prefix`
// receives how many of its bytes form the start of one when it is not.
std::size_t character_length(std::string_view bytes, std::size_t at, std::size_t& valid_prefix) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const std::size_t left = bytes.size() - at;
    const unsigned char first = byte(0);
    valid_prefix = 0;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (first < 0x80) return 1;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;        // no overlong forms
        else if (first == 0xED) high = 0x9F;  // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        else if (first == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    valid_prefix = 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return 0;
        const unsigned char next = byte(i);
        if (i == 1 ? (next < low || next > high) : !is_continuation(next)) return 0;
        valid_prefix = i + 1;
    }
    return length;
}

// The offset of the first byte at or after `at` that does not start a run
// of eight ASCII bytes, read a word at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) {
    while (at + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word & 0x8080808080808080ULL) break;
        at += 8;
    }
    return at;
}

// The offset of the first invalid sequence at or after `at`, or the end.
std::size_t first_invalid(std::string_view bytes, std::size_t at) {
    while (at < bytes.size()) {
        at = skip_ascii(bytes, at);
        if (at >= bytes.size()) break;
        std::size_t prefix;
        const std::size_t length = character_length(bytes, at, prefix);
        if (length == 0) return at;
        at += length;
    }
    return bytes.size();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return first_invalid(bytes, 0) == bytes.size(); }

void make_valid_utf8(std::string& text, std::size_t from) {
    const std::string_view view = text;
    const std::size_t bad = first_invalid(view, from);
    if (bad == text.size()) return;  // the common case: nothing is copied
    // Only the part after the first bad byte is rebuilt, so that repairing
    // the end of a large text costs the size of that end.
    std::string repaired;
    repaired.reserve(text.size() - bad + 16);
    std::size_t at = bad;
    while (at < view.size()) {
        std::size_t prefix;
        if (character_length(view, at, prefix) != 0) {
            const std::size_t next = first_invalid(view, at);
            repaired.append(view.substr(at, next - at));
            at = next;
            continue;
        }
        repaired.append(kReplacement);
        at += prefix == 0 ? 1 : prefix;
    }
    text.resize(bad);
    text.append(repaired);
}

std::size_t next_char_boundary(std::string_view bytes, std::size_t at) {
    while (at < bytes.size() && is_continuation(static_cast<unsigned char>(bytes[at]))) ++at;
    return at;
}

}  // namespace vantrel::app
