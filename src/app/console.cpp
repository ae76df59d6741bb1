#include "app/console.h"

#include <cstdio>

namespace vantrel::app {
namespace {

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

}  // namespace vantrel::app
