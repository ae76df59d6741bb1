/*
 * Reduces finalize and reconcile replies to the few facts callers act on. A reconcile answer is
 * first split into reply and error, and a reply then goes through the same reading as a bare one.
 */
#include "backend/session_answers.h"

#include "app/json_reading.h"

namespace vantrel::backend {
namespace {

constexpr std::uint16_t kNotFoundStatus = 404;

}  // namespace

FinalizedSession read_finalize_reply(const nlohmann::json& reply) {
    return FinalizedSession{app::text_member(reply, "id"), ApiResult{app::text_member(reply, "transcript_text"),
                                                                     app::text_member(reply, "summary_text")}};
}

SessionStanding read_reconcile_reply(const ReconcileResponse& reply) {
    // The id wins even when `session_exists` is false: a finalized session may be gone while its
    // meeting remains.
    if (reply.meeting_id) return {SessionFate::Meeting, reply.meeting_id};
    return {reply.session_exists ? SessionFate::Open : SessionFate::Gone, std::nullopt};
}

std::expected<SessionStanding, ChunkedUploadError> read_reconcile_answer(
    std::expected<ReconcileResponse, ChunkedUploadError> answer) {
    if (answer) return read_reconcile_reply(*answer);
    // Here a 404 is an answer, not a failure.
    if (answer.error().status == kNotFoundStatus) return SessionStanding{SessionFate::Gone, std::nullopt};
    return std::unexpected(std::move(answer.error()));
}

}  // namespace vantrel::backend
