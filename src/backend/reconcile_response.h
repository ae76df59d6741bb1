#pragma once
// The backend's answer to a reconcile call: what became of an upload session
// whose finalize outcome is in doubt. Only read, never written.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/json_reading.h"

namespace vantrel::backend {

struct ReconcileResponse {
    bool session_exists = false;                    // the backend still knows the session
    std::optional<std::string> meeting_id;          // the meeting made from it, if any
    std::optional<std::string> recommended_action;  // passed on unchanged
    bool auto_finalized = false;                    // the backend finalized it by itself

    friend bool operator==(const ReconcileResponse&, const ReconcileResponse&) = default;
};

// By the program's record rules: every key may be missing (false, null,
// null, false); null is accepted for the two texts.
std::expected<ReconcileResponse, app::JsonReadError> reconcile_response_from_json(const app::OrderedJson& value);

// A whole answer body; the failure is one text saying what and where.
std::expected<ReconcileResponse, std::string> parse_reconcile_response(std::string_view body);

}  // namespace vantrel::backend
