#include "app/app_error.h"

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

std::string AppError::debug_text() const {
    if (kind_ == Kind::BrokenWav)
        return fmt::format("BrokenWav {{ path: {}, detail: {} }}", quoted(first_), quoted(second_));
    return fmt::format("{}({})", variant_name(kind_), quoted(first_));
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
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

}  // namespace vantrel::app
