/*
 * Turns the JSON of a reconcile reply into a ReconcileResponse. The entry point for body text
 * passes the JSON reader on to the shared document reader, so both ways in follow the same field
 * rules.
 */
#include "backend/reconcile_response.h"

namespace vantrel::backend {

using app::JsonReadError;
using app::OrderedJson;
using app::RecordFields;

std::expected<ReconcileResponse, JsonReadError> reconcile_response_from_json(const OrderedJson& value) {
    auto fields = RecordFields::open(value, "struct ReconcileResponse",
                                     {"session_exists", "meeting_id", "recommended_action", "auto_finalized"});
    if (!fields) return std::unexpected(fields.error());
    ReconcileResponse response;
    // Gathers the outcome of the four reads below. The error is looked at once, after the last of
    // them, so a partly filled response is never returned.
    app::FieldReads reads;
    reads.take(response.session_exists, fields->or_default("session_exists", false, app::read_bool));
    reads.take(response.meeting_id, fields->optional("meeting_id", app::read_text));
    reads.take(response.recommended_action, fields->optional("recommended_action", app::read_text));
    reads.take(response.auto_finalized, fields->or_default("auto_finalized", false, app::read_bool));
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return response;
}

std::expected<ReconcileResponse, std::string> parse_reconcile_response(std::string_view body) {
    return app::read_json_document(body, reconcile_response_from_json);
}

}  // namespace vantrel::backend
