#pragma once
// Diagnostic lines on the standard output and error: one whole line per
// call (lines of concurrent threads do not mix), a newline added, never
// failing towards the caller.

#include <string_view>

namespace vantrel::app {

void print_out(std::string_view line) noexcept;
void print_err(std::string_view line) noexcept;

}  // namespace vantrel::app
