#pragma once
// Diagnostic lines on the standard output and error: one whole line per
// call (lines of concurrent threads do not mix), a newline added, never
// failing towards the caller.

#include <string>
#include <string_view>

namespace vantrel::app {

void print_out(std::string_view line) noexcept;
void print_err(std::string_view line) noexcept;

// A text between double quotes with quotes, backslashes and control
// characters escaped, as diagnostics and debug forms show text.
std::string quoted(std::string_view text);

}  // namespace vantrel::app
