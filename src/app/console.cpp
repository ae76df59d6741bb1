/*
 * Prints whole lines to the standard streams and renders text in an escaped, quoted form for logs.
 * The two halves are independent: printing writes its bytes unchanged, so text that may hold
 * control characters has to be quoted by the caller first.
 */
#include "app/console.h"

#include <cstdio>

#include <fmt/format.h>

namespace vantrel::app {
namespace {

// The stream lock is held over all three calls, so lines from different threads do not mix. Write
// errors are ignored.
void print_line(std::FILE* stream, std::string_view line) noexcept {
    ::flockfile(stream);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    ::funlockfile(stream);
}

}  // namespace

void print_out(std::string_view line) noexcept { print_line(stdout, line); }
void print_err(std::string_view line) noexcept { print_line(stderr, line); }

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not count as control characters and pass
        // through unchanged.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{{{:x}}}", byte);
                else out += c;
        }
    }
    out += '"';
    return out;
}

// Keeps an absent text, None, distinct from an empty one, Some("").
std::string debug_form(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", app::debug_quoted(*text)) : std::string("None");
}

}  // namespace vantrel::app
