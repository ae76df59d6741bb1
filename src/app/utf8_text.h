#pragma once
// UTF-8 checks and repairs for text read from files that may hold anything
// (a log cut by a crash, a stray byte). Every valid byte, NUL included, is
// kept as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::app {

bool is_valid_utf8(std::string_view bytes);

// Replaces, in `text` from byte `from` on, each maximal invalid sequence
// (the longest start of a well-formed character, or a single bad byte) by
// U+FFFD, as decoders that read leniently do.
void make_valid_utf8(std::string& text, std::size_t from = 0);

// The first offset at or after `at` that does not fall inside a character
// (the end of `bytes` at most).
std::size_t next_char_boundary(std::string_view bytes, std::size_t at);

}  // namespace vantrel::app
