/*
 * Writes each diagnostic line, newline included, to its stream with a single fwrite and then
 * flushes it.
 */
#include "backend/console.h"

#include <cstdio>
#include <string>

namespace vantrel::backend {
namespace {

void print_line(std::FILE* stream, std::string_view line) {
    // Joined beforehand, so no other thread's output can fall between text and newline.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void print_out(std::string_view line) { print_line(stdout, line); }
void print_err(std::string_view line) { print_line(stderr, line); }

}  // namespace vantrel::backend
