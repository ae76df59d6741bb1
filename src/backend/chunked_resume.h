#pragma once
// Carrying on a chunked session that an earlier attempt or an earlier
// process left without a meeting: only the chunks the backend has not
// acknowledged are sent, from the chunk files the earlier attempt kept, and
// the session is finalized with its own idempotency key. A session whose
// finalize went out unanswered is carried on this way rather than replaced:
// a second session would be a second meeting. Nothing here falls back to the
// single request or records anything: the caller applies the outcome to the
// job, and deletes the chunk files once it has.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/api_client.h"
#include "backend/chunked_session.h"
#include "backend/chunked_upload_error.h"
#include "backend/session_answers.h"

namespace vantrel::backend {

// A resumed session reached the backend: finalized by this resume (with the
// reply's result) or found as a meeting by the reconcile (empty result). The
// meeting id, when known, is also stored in the session's `acked_meeting_id`.
struct ResumedSession {
    std::optional<std::string> meeting_id;
    ApiResult result;
    friend bool operator==(const ResumedSession&, const ResumedSession&) = default;
};

// Sends the chunks not yet uploaded (marking them in `session`), then the
// finalize. The first chunk's or the finalize's error.
std::expected<FinalizedSession, ChunkedUploadError> finish_session(const ChunkedUploader& uploader,
                                                                   std::string_view token, ChunkedSessionState& session,
                                                                   std::stop_token stop = {});

// The start-up resume: the backend is asked (twice) what became of the
// session; a meeting ends it, else the session is finished. Errors:
// MissingToken for an empty token, SessionLost when the backend no longer
// knows the session, else the first chunk's or the finalize's error.
std::expected<ResumedSession, ChunkedUploadError> resume_chunked_session(const ChunkedUploader& uploader,
                                                                         std::string_view token,
                                                                         ChunkedSessionState& session,
                                                                         std::stop_token stop = {});

}  // namespace vantrel::backend
