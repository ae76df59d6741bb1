#pragma once
// What the backend's answers say about a chunked session, read in one place
// for the first upload of a recording and for the resume after a restart.
//
// A finalize answered 2xx has delivered the recording, whatever its reply
// holds. A reconcile tells one of three things: the meeting made of the
// session; a session the backend still holds without a meeting, which a
// finalize sent earlier may still turn into one (so not a proof that none
// will come); or a session the backend no longer knows.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/api_result.h"
#include "backend/chunked_upload_error.h"
#include "backend/reconcile_response.h"

namespace vantrel::backend {

struct FinalizedSession {
    std::optional<std::string> meeting_id;  // the reply's "id" when it is a text
    ApiResult result;                       // its "transcript_text" and "summary_text" when texts
    friend bool operator==(const FinalizedSession&, const FinalizedSession&) = default;
};

// Any JSON value: a reply that is not an object gives no id and an empty result.
FinalizedSession read_finalize_reply(const nlohmann::json& reply);

enum class SessionFate { Meeting, Open, Gone };

struct SessionStanding {
    SessionFate fate = SessionFate::Open;
    std::optional<std::string> meeting_id;  // Meeting only
    friend bool operator==(const SessionStanding&, const SessionStanding&) = default;
};

// A meeting id decides alone; else `session_exists` tells Open from Gone.
SessionStanding read_reconcile_reply(const ReconcileResponse& reply);

// The whole answer of a reconcile call: a reply read as above; a 404 (the
// backend no longer knows the session) is Gone; any other failure is the
// call's error, unchanged.
std::expected<SessionStanding, ChunkedUploadError> read_reconcile_answer(
    std::expected<ReconcileResponse, ChunkedUploadError> answer);

}  // namespace vantrel::backend
