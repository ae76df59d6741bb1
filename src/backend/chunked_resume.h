#pragma once
// Resuming a chunked session that an earlier process left half-sent: the
// backend is asked (twice) what became of it; when it made no meeting yet,
// only the chunks it has not acknowledged are sent from the chunk files the
// earlier attempt kept, and the session is finalized. It never falls back to
// the single request and records nothing itself: the caller applies the
// outcome to the job, and deletes the chunk files once it has.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/api_client.h"
#include "backend/chunked_session.h"
#include "backend/chunked_upload_error.h"

namespace vantrel::backend {

// The meeting the backend made of the session (also stored in
// `session.acked_meeting_id`), or nothing when the finalize answered without
// an identifier. `session` is the resume's own copy: the chunks it sent are
// marked uploaded in it. Errors: MissingToken for an empty token,
// SessionLost when the backend no longer knows the session, else the first
// chunk's or the finalize's error.
std::expected<std::optional<std::string>, ChunkedUploadError> resume_chunked_session(
    const ChunkedUploader& uploader, std::string_view token, ChunkedSessionState& session,
    std::stop_token stop = {});

}  // namespace vantrel::backend
