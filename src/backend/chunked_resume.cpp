#include "backend/chunked_resume.h"

#include <fmt/format.h>

#include "app/console.h"
#include "backend/chunked_protocol.h"

namespace vantrel::backend {
namespace {

constexpr std::string_view kDefaultTitle = "Enregistrement";

// What one reconcile call decided: a meeting, a session the backend lost,
// or nothing to conclude (no meeting yet, or the call failed).
struct Asked {
    std::optional<std::string> meeting_id;
    bool session_lost = false;
};

Asked ask(const ChunkedUploader& uploader, std::string_view token, const ChunkedSessionState& session,
          bool report_failure) {
    auto reply = reconcile_session(uploader, token, session.upload_session_id, session.idempotency_key,
                                   session.recording_session_id);
    if (!reply) {
        if (report_failure)
            app::print_err(fmt::format("[CHUNKED] reconcile échoué pour {}: {}", session.upload_session_id,
                                       reply.error().debug()));
        return {};
    }
    if (reply->meeting_id) return {reply->meeting_id, false};
    return {std::nullopt, !reply->session_exists};
}

std::optional<std::string> string_member(const nlohmann::json& reply, const char* key) {
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::expected<std::optional<std::string>, ChunkedUploadError> resume_chunked_session(const ChunkedUploader& uploader,
                                                                                     std::string_view token,
                                                                                     ChunkedSessionState& session,
                                                                                     std::stop_token stop) {
    if (token.empty()) return std::unexpected(ChunkedUploadError::missing_token());

    for (int round = 1; round <= 2; ++round) {
        const Asked asked = ask(uploader, token, session, round == 1);
        if (asked.meeting_id) {
            if (round == 2)
                app::print_out(
                    fmt::format("[CHUNKED] reconcile : meeting déjà créé côté serveur ({}), skip upload", *asked.meeting_id));
            session.acked_meeting_id = asked.meeting_id;
            return asked.meeting_id;
        }
        if (asked.session_lost) return std::unexpected(ChunkedUploadError::session_lost());
    }

    for (ChunkState& chunk : session.chunks) {
        if (chunk.uploaded) continue;
        if (auto sent = upload_chunk(uploader, token, session.upload_session_id, chunk, session.recording_session_id,
                                     stop);
            !sent)
            return std::unexpected(sent.error());
    }

    const std::string title = session.title.value_or(std::string(kDefaultTitle));
    auto finalized = finalize_session(uploader, token, session.upload_session_id, session.idempotency_key, title,
                                      static_cast<std::uint32_t>(session.chunks.size()), session.total_duration,
                                      session.recording_session_id, stop);
    if (!finalized) return std::unexpected(finalized.error());
    session.acked_meeting_id = string_member(*finalized, "id");
    return session.acked_meeting_id;
}

}  // namespace vantrel::backend
