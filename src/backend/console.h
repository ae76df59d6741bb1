#pragma once
// The backend's diagnostic lines: one whole line per call, flushed at once, so
// that lines from several threads never mix and none is lost on a crash.

#include <string_view>

namespace vantrel::backend {

void print_out(std::string_view line);  // standard output
void print_err(std::string_view line);  // standard error

}  // namespace vantrel::backend
