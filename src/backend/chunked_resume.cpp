/*
 * Settles an interrupted session by asking the backend about it before sending anything. Up to two
 * reconcile rounds run first: a meeting ends the work with its id, a lost session ends it with an
 * error, and an unsettled or failed answer leads to finish_session, which sends the remaining
 * chunks in list order and then finalizes. The caller's session is changed along the way, so a
 * later attempt can go on from what this one achieved.
 */
#include "backend/chunked_resume.h"

#include <fmt/format.h>

#include "app/console.h"
#include "backend/chunked_protocol.h"

namespace vantrel::backend {
namespace {

// What one reconcile call said, or nothing when it failed.
std::optional<SessionStanding> ask(const ChunkedUploader& uploader, std::string_view token,
                                   const ChunkedSessionState& session, bool report_failure, std::stop_token stop) {
    // The failure is reduced to nothing here, so the caller cannot tell one kind of failed
    // question from another; the details survive only in the log line.
    auto standing = read_reconcile_answer(reconcile_session(
        uploader, token, session.upload_session_id, session.idempotency_key, session.recording_session_id, stop));
    if (!standing) {
        if (report_failure)
            app::print_err(fmt::format("[CHUNKED] reconcile échoué pour {}: {}", session.upload_session_id,
                                       standing.error().debug()));
        return std::nullopt;
    }
    return *standing;
}

}  // namespace

std::expected<FinalizedSession, ChunkedUploadError> finish_session(const ChunkedUploader& uploader,
                                                                   std::string_view token, ChunkedSessionState& session,
                                                                   std::stop_token stop) {
    // Taken by reference so that progress lands in the session itself. With chunks 0 and 1
    // uploaded and 2 and 3 not, only 2 and 3 are sent; the first failure returns at once and the
    // finalize is not attempted.
    for (ChunkState& chunk : session.chunks) {
        if (chunk.uploaded) continue;
        if (auto sent = upload_chunk(uploader, token, session.upload_session_id, chunk, session.recording_session_id,
                                     stop);
            !sent)
            return std::unexpected(sent.error());
    }
    const std::string title = session.title.value_or(std::string(kUntitledRecordingTitle));
    // The count covers the whole session, skipped chunks included: four chunks of which two were
    // sent just now still finalize as four.
    auto finalized = finalize_session(uploader, token, session.upload_session_id, session.idempotency_key, title,
                                      static_cast<std::uint32_t>(session.chunks.size()), session.total_duration,
                                      session.recording_session_id, stop);
    if (!finalized) return std::unexpected(finalized.error());
    FinalizedSession delivered = read_finalize_reply(*finalized);
    session.acked_meeting_id = delivered.meeting_id;
    return delivered;
}

std::expected<ResumedSession, ChunkedUploadError> resume_chunked_session(const ChunkedUploader& uploader,
                                                                         std::string_view token,
                                                                         ChunkedSessionState& session,
                                                                         std::stop_token stop) {
    // Checked before the first question, so an empty token costs no call and leaves the session
    // untouched.
    if (token.empty()) return std::unexpected(ChunkedUploadError::missing_token());

    // Only the first round reports a failed question. If round 1 fails and round 2 finds a
    // meeting, nothing is uploaded; if both fail, control falls through to the upload, whose own
    // error then decides.
    for (int round = 1; round <= 2; ++round) {
        const std::optional<SessionStanding> asked = ask(uploader, token, session, round == 1, stop);
        if (!asked) continue;
        if (asked->fate == SessionFate::Meeting) {
            if (round == 2)
                app::print_out(fmt::format("[CHUNKED] reconcile : meeting déjà créé côté serveur ({}), skip upload",
                                           *asked->meeting_id));
            session.acked_meeting_id = asked->meeting_id;
            return ResumedSession{asked->meeting_id, ApiResult{}};
        }
        // Final in either round: no second question is asked and no chunk is sent to a session
        // that no longer exists.
        if (asked->fate == SessionFate::Gone) return std::unexpected(ChunkedUploadError::session_lost());
    }

    auto finished = finish_session(uploader, token, session, stop);
    if (!finished) return std::unexpected(finished.error());
    return ResumedSession{finished->meeting_id, finished->result};
}

}  // namespace vantrel::backend
