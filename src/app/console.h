#pragma once
// Diagnostic lines on the standard output and error: one whole line per
// call (lines of concurrent threads do not mix), a newline added, never
// failing towards the caller.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

void print_out(std::string_view line) noexcept;
void print_err(std::string_view line) noexcept;

// A text between double quotes with quotes, backslashes and control
// characters escaped, as diagnostics and debug forms show text.
std::string debug_quoted(std::string_view text);

// An optional text as diagnostics show it: Some("…") quoted, or None.
std::string debug_form(const std::optional<std::string>& text);

}  // namespace vantrel::app
