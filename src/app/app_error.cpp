/*
 * Renders an AppError in two ways: plain text with a prefix for its origin, and a log form with
 * the variant's name and escaped payload. Both treat BrokenWav first, as it alone carries two
 * strings, and take the other kinds through a lookup by kind. A new kind therefore needs an entry
 * in both lookups.
 */
#include "app/app_error.h"
#include "app/console.h"

#include <fmt/format.h>

namespace vantrel::app {
namespace {

const char* variant_name(AppError::Kind kind) {
    switch (kind) {
        case AppError::Kind::Recorder: return "Recorder";
        case AppError::Kind::BrokenWav: return "BrokenWav";
        case AppError::Kind::Queue: return "Queue";
        case AppError::Kind::Api: return "Api";
        case AppError::Kind::Io: return "Io";
        case AppError::Kind::SystemAudio: return "SystemAudio";
    }
    // Reached only by a value that no case names; the switch has no default, so compilers can warn
    // about a kind left out.
    return "";
}

const char* display_prefix(AppError::Kind kind) {
    switch (kind) {
        case AppError::Kind::Recorder: return "recorder: ";
        case AppError::Kind::BrokenWav: return "broken wav at ";
        case AppError::Kind::Queue: return "queue: ";
        case AppError::Kind::Api: return "api: ";
        case AppError::Kind::Io: return "io: ";
        case AppError::Kind::SystemAudio: return "system audio: ";
    }
    return "";
}

}  // namespace

std::string AppError::text() const {
    if (kind_ == Kind::BrokenWav) return fmt::format("broken wav at {}: {}", first_, second_);
    return display_prefix(kind_) + first_;
}

// Quoting keeps a line break inside a message from splitting the log line. Doubled braces in the
// format print as single ones.
std::string AppError::debug_text() const {
    if (kind_ == Kind::BrokenWav)
        return fmt::format("BrokenWav {{ path: {}, detail: {} }}", app::debug_quoted(first_),
                           app::debug_quoted(second_));
    return fmt::format("{}({})", variant_name(kind_), app::debug_quoted(first_));
}

}  // namespace vantrel::app
