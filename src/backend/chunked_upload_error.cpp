/*
 * Renders an upload error in two forms, a readable one for display and a structured one for logs.
 * The kind alone selects the wording and decides whether detail and chunk_index appear.
 */
#include "backend/chunked_upload_error.h"

#include <fmt/format.h>

#include "app/app_error.h"
#include "app/console.h"

namespace vantrel::backend {

// For max_retries(3, "timeout") this gives: max retries exceeded for chunk 3: timeout. The detail
// goes in unquoted, exactly as stored.
std::string ChunkedUploadError::text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("io: {}", detail);
        case Kind::Http: return fmt::format("http: {}", detail);
        case Kind::SessionLost: return "session not found on server";
        case Kind::Integrity: return fmt::format("integrity check failed: {}", detail);
        case Kind::MissingToken: return "missing token";
        case Kind::InvalidWav: return "invalid wav header";
        case Kind::MaxRetries: return fmt::format("max retries exceeded for chunk {}: {}", chunk_index, detail);
        case Kind::Stopped: return "upload stopped";
    }
    return "unknown chunked upload error";
}

// The same error gives MaxRetries(3, "timeout") here; the quotes show where the detail starts and
// ends, even when it is empty.
std::string ChunkedUploadError::debug() const {
    switch (kind) {
        case Kind::Io: return fmt::format("Io({})", app::debug_quoted(detail));
        case Kind::Http: return fmt::format("Http({})", app::debug_quoted(detail));
        case Kind::SessionLost: return "SessionLost";
        case Kind::Integrity: return fmt::format("Integrity({})", app::debug_quoted(detail));
        case Kind::MissingToken: return "MissingToken";
        case Kind::InvalidWav: return "InvalidWav";
        case Kind::MaxRetries: return fmt::format("MaxRetries({}, {})", chunk_index, app::debug_quoted(detail));
        case Kind::Stopped: return "Stopped";
    }
    return "Unknown";
}

}  // namespace vantrel::backend
