#include "backend/session_answers.h"

namespace vantrel::backend {
namespace {

std::optional<std::string> text_member(const nlohmann::json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

FinalizedSession read_finalize_reply(const nlohmann::json& reply) {
    return FinalizedSession{text_member(reply, "id"),
                            ApiResult{text_member(reply, "transcript_text"), text_member(reply, "summary_text")}};
}

SessionStanding read_reconcile_reply(const ReconcileResponse& reply) {
    if (reply.meeting_id) return {SessionFate::Meeting, reply.meeting_id};
    return {reply.session_exists ? SessionFate::Open : SessionFate::Gone, std::nullopt};
}

}  // namespace vantrel::backend
