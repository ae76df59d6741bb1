#include "backend/chunked_upload_error.h"

#include <fmt/format.h>

namespace vantrel::backend {

std::string ChunkedUploadError::text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("io: {}", detail);
        case Kind::Http: return fmt::format("http: {}", detail);
        case Kind::SessionLost: return "session not found on server";
        case Kind::Integrity: return fmt::format("integrity check failed: {}", detail);
        case Kind::MissingToken: return "missing token";
        case Kind::InvalidWav: return "invalid wav header";
        case Kind::MaxRetries: return fmt::format("max retries exceeded for chunk {}: {}", chunk_index, detail);
    }
    return "unknown chunked upload error";
}

std::string ChunkedUploadError::debug() const {
    switch (kind) {
        case Kind::Io: return fmt::format("Io({})", debug_quoted(detail));
        case Kind::Http: return fmt::format("Http({})", debug_quoted(detail));
        case Kind::SessionLost: return "SessionLost";
        case Kind::Integrity: return fmt::format("Integrity({})", debug_quoted(detail));
        case Kind::MissingToken: return "MissingToken";
        case Kind::InvalidWav: return "InvalidWav";
        case Kind::MaxRetries: return fmt::format("MaxRetries({}, {})", chunk_index, debug_quoted(detail));
    }
    return "Unknown";
}

std::string debug_quoted(std::string_view text) {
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

}  // namespace vantrel::backend
