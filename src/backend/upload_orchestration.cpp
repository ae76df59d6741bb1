/*
 * Cuts a WAV recording into chunk files, takes them through start, chunk requests and finalize,
 * and at a failing step chooses between giving up, asking the backend about the session and
 * sending the whole file in one request. One ChunkedSessionState carries the session's identifiers
 * and chunk list through these steps, is shown to the progress callback as it advances, and ends
 * up inside the outcome. After a failed finalize the backend is asked first, unless a stop was
 * requested, and its answer decides whether the single request may go. reconcile_stored_session
 * makes similar decisions for a state kept from an earlier attempt, but has no ApiClient and so
 * leaves any new upload to its caller.
 */
#include "backend/upload_orchestration.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/console.h"
#include "app/utc_time.h"
#include "app/uuid_text.h"
#include "backend/chunk_sequence.h"
#include "backend/chunk_splitter.h"
#include "backend/chunked_protocol.h"
#include "backend/chunked_resume.h"
#include "backend/session_answers.h"
#include "backend/upload_audio.h"
#include "platform/files.h"

namespace vantrel::backend {
namespace {

// The backend answers 423 while it is finalizing the session by itself.
constexpr std::uint16_t kFinalizingStatus = 423;

// Removes the files but keeps the ChunkState entries, so a returned state still lists their paths.
// The upload calls this when the start failed or the meeting is known; its error returns after the
// session opened leave the files on disk.
void delete_chunk_files(const std::vector<ChunkState>& chunks) {
    for (const ChunkState& chunk : chunks) platform::remove_quietly(chunk.path);
}

// The backend made a meeting from the session: it is acked and recorded.
UploadOutcome acknowledge_meeting(ChunkedSessionState state, std::string meeting_id,
                                  const ChunkedProgressCallback& progress) {
    // The id goes in before `progress` runs, so the reported state is already acked. The result
    // stays empty because a reconcile yields only a meeting id here. The chunk files are not
    // touched: the two upload paths delete them afterwards, while reconcile_stored_session leaves
    // them to its caller.
    state.acked_meeting_id = std::move(meeting_id);
    progress(state);
    return UploadOutcome{ApiResult{}, std::move(state), UploadStrategy::ChunkedReconciled};
}

// A finalize answered 2xx: the session is delivered, whatever the reply held.
UploadOutcome record_finalized(ChunkedSessionState state, FinalizedSession finalized,
                               const ChunkedProgressCallback& progress) {
    state.acked_meeting_id = std::move(finalized.meeting_id);
    progress(state);
    // Deleted only after `progress` has seen the acked state: a process ending between the two
    // steps leaves spare files, not an unacked record whose files are gone.
    delete_chunk_files(state.chunks);
    return UploadOutcome{std::move(finalized.result), std::move(state), UploadStrategy::Chunked};
}

// The reconcile call's answer reduced to what the upload decides on, or the
// error when the backend could not be asked. A session the backend no longer
// knows (404) is gone.
std::expected<SessionStanding, ChunkedUploadError> ask_about_session(const ChunkedUploader& uploader,
                                                                     std::string_view token,
                                                                     const ChunkedSessionState& state,
                                                                     std::stop_token stop) {
    // All three identifiers come from the state, so the same question serves a session opened
    // moments ago and one read back from a stored record.
    return read_reconcile_answer(reconcile_session(uploader, token, state.upload_session_id, state.idempotency_key,
                                                   state.recording_session_id, stop));
}

// A finalize goes out only once every chunk is taken: a session with a
// chunk still to send was never finalized by this program.
bool finalize_may_have_gone(const ChunkedSessionState& state) {
    // With chunks taken, taken, not taken this is false and a new upload may go. An empty chunk
    // list gives true, which leads to finalizing again and not to a second upload.
    return std::ranges::all_of(state.chunks, [](const ChunkState& chunk) { return chunk.uploaded; });
}

// Drops a session that cannot be carried on; true once the backend said it is gone.
bool discard_with_answer(const ChunkedUploader& uploader, std::string_view token, const ChunkedSessionState& state,
                         std::stop_token stop) {
    // A failed discard gives false, which the caller must read as "the session may still exist":
    // it then returns the finalize error and allows no new upload.
    auto discarded = discard_session(uploader, token, state.upload_session_id, stop);
    if (!discarded)
        app::print_err(fmt::format("[CHUNKED] session {}: discard KO ({}) → pas de nouvel envoi",
                                   state.upload_session_id, discarded.error().debug()));
    return discarded.has_value();
}

}  // namespace

// Decides on the kind alone and looks neither at `status` nor at `answer_lost`. Callers must
// therefore settle a 423 or an unanswered finalize before they ask, since MaxRetries and Http both
// give true here. A kind the switch does not list reaches the last return and gets no single
// request.
bool falls_back_to_single_request(const ChunkedUploadError& error) {
    switch (error.kind) {
        case ChunkedUploadError::Kind::Io:
        case ChunkedUploadError::Kind::Http:
        case ChunkedUploadError::Kind::SessionLost:
        case ChunkedUploadError::Kind::Integrity:
        case ChunkedUploadError::Kind::MaxRetries: return true;
        case ChunkedUploadError::Kind::MissingToken:
        case ChunkedUploadError::Kind::InvalidWav:
        case ChunkedUploadError::Kind::Stopped: return false;
    }
    return false;
}

std::expected<UploadOutcome, ChunkedUploadError> fallback_monolithic(std::optional<ChunkedSessionState> state,
                                                                     const ApiClient& api, std::string_view token,
                                                                     const std::optional<std::string>& title,
                                                                     const std::filesystem::path& audio_path,
                                                                     std::stop_token stop,
                                                                     const SingleRequestMarks& marks) {
    app::print_err(fmt::format("[CHUNKED→MONO] Bascule monolithique pour {}", audio_path.string()));
    // An empty `before_send` lets the request go unmarked. The mark has to come before
    // upload_audio: made afterwards, it would be missing if the process ended while the request
    // was in flight.
    if (marks.before_send && !marks.before_send()) {
        app::print_err("[CHUNKED→MONO] envoi en cours non enregistré → pas d'envoi monolithique");
        return std::unexpected(ChunkedUploadError::io("single upload not marked in flight"));
    }
    auto result = upload_audio(api, audio_path, title, token, stop);
    // The error may be read only when `result` holds one, hence the test of `!result` first. The
    // flag is kept apart because the mark, the log and both error returns below depend on it.
    const bool answer_lost = !result && result.error().answer_lost;
    // Runs ahead of the stop check, so a stopped request whose answer was not lost drops its mark
    // too. With `answer_lost` true the mark stays.
    if (!result && !answer_lost && marks.settled) marks.settled();
    if (answer_lost)
        app::print_err(
            fmt::format("[CHUNKED→MONO] réponse perdue ({}) → le backend a peut-être le meeting, pas de "
                        "nouvel envoi automatique",
                        result.error().message));
    // A failure seen once a stop was requested is reported as Stopped, not as Http, and still
    // carries `answer_lost`. A success is kept even if a stop came in meanwhile.
    if (!result && stop.stop_requested())
        return std::unexpected(ChunkedUploadError::stopped().with_answer_lost(answer_lost));
    if (!result) return std::unexpected(ChunkedUploadError::http(result.error().message).with_answer_lost(answer_lost));
    return UploadOutcome{std::move(*result), std::move(state), UploadStrategy::MonolithicFallback};
}

std::expected<UploadOutcome, ChunkedUploadError> upload_chunked_with_fallback(const ChunkedUploader& uploader,
                                                                              const ApiClient& api,
                                                                              const ChunkedUploadJob& job,
                                                                              const ChunkedProgressCallback& progress,
                                                                              std::stop_token stop) {
    // Captures by reference, so it can only be used within this call. It sends `fallback_title`,
    // not the `title` meant for the finalize, and reads the original recording, so it works after
    // the chunk files are deleted.
    auto fallback = [&](std::optional<ChunkedSessionState> state) {
        return fallback_monolithic(std::move(state), api, job.token, job.fallback_title, job.audio_path, stop,
                                   job.single_request);
    };

    // Checked before the split, so that a missing token leaves no chunk files behind.
    if (job.token.empty()) return std::unexpected(ChunkedUploadError::missing_token());

    auto split = split_wav_into_chunks(job.audio_path, job.chunk_folder, job.chunk_size_bytes);
    if (!split) return std::unexpected(split.error());
    // A split without chunks is treated as an unusable recording. Past this line `total` is at
    // least 1, so no session is opened or finalized for zero chunks.
    if (split->empty()) return std::unexpected(ChunkedUploadError::invalid_wav());
    const std::size_t total = split->size();

    // One key serves both the start and the finalize of this call. It is also kept in the state,
    // because a later reconcile or repeated finalize has to name the same session.
    const std::string idempotency_key = app::new_uuid_v4();

    auto session_id = start_session(uploader, job.token, idempotency_key, job.recording_session_id, stop);
    if (!session_id) {
        // Without a session the chunks have nowhere to go, so they are deleted before the choice
        // between returning the error and falling back.
        delete_chunk_files(*split);
        if (!falls_back_to_single_request(session_id.error())) return std::unexpected(session_id.error());
        app::print_err(
            fmt::format("[CHUNKED] /start échoué ({}), fallback monolithique direct", session_id.error().debug()));
        return fallback(std::nullopt);
    }

    ChunkedSessionState state;
    state.upload_session_id = std::move(*session_id);
    state.idempotency_key = idempotency_key;
    state.chunks = *split;
    state.recording_session_id = job.recording_session_id;
    state.title = job.title;
    state.total_duration = job.total_duration;
    state.created_at = app::utc_now();
    // The first report goes out before any chunk is sent, so a process that ends during the upload
    // leaves a record naming the session the backend already opened.
    progress(state);

    // The chunk list is passed by reference and the callback reports the whole state around it, so
    // `state` must not be moved before this call returns.
    auto chunks_sent = upload_chunks_in_order(
        uploader, job.token, state.upload_session_id, state.chunks, job.recording_session_id,
        [&](std::size_t) { progress(state); }, stop);
    if (!chunks_sent) {
        // The position counts from zero and the messages from one: position 2 of 5 is logged as
        // chunk 3/5.
        const std::size_t i = chunks_sent.error().position;
        const ChunkedUploadError& error = chunks_sent.error().error;
        if (error.kind == ChunkedUploadError::Kind::Stopped) return std::unexpected(error);
        // Must come before falls_back_to_single_request, which answers true for MaxRetries and
        // would let the recording be sent a second way.
        if (error.kind == ChunkedUploadError::Kind::MaxRetries && error.status == kFinalizingStatus) {
            // The backend is finalizing this session by itself: it may make
            // the meeting, so the recording is not sent a second way.
            app::print_err(
                fmt::format("[CHUNKED] chunk {}/{} refusé (finalize en cours côté serveur) → reconcile", i + 1, total));
            auto standing = ask_about_session(uploader, job.token, state, stop);
            // Only a confirmed meeting ends well here. An open session, a gone one and a reconcile
            // that failed all return the chunk's own error, without the single request.
            if (standing && standing->fate == SessionFate::Meeting) {
                app::print_err(fmt::format("[CHUNKED] reconcile a trouvé meeting {} → ACK", *standing->meeting_id));
                UploadOutcome outcome = acknowledge_meeting(std::move(state), std::move(*standing->meeting_id),
                                                            progress);
                // `state` has been moved from, so the paths are read from the outcome, whose
                // `chunked_state` acknowledge_meeting has filled.
                delete_chunk_files(outcome.chunked_state->chunks);
                return outcome;
            }
            app::print_err("[CHUNKED] pas de meeting confirmé → nouvel essai plus tard, sans envoi monolithique");
            return std::unexpected(error);
        }
        app::print_err(fmt::format("[CHUNKED] chunk {}/{} échoué définitivement: {} → fallback monolithique", i + 1,
                                   total, error.debug()));
        if (!falls_back_to_single_request(error)) return std::unexpected(error);
        // The state comes back only in a successful outcome. If the single request fails too, the
        // caller is left with what `progress` last reported.
        return fallback(std::move(state));
    }

    auto finalized = finalize_session(uploader, job.token, state.upload_session_id, idempotency_key, job.title,
                                      static_cast<std::uint32_t>(total), job.total_duration, job.recording_session_id,
                                      stop);
    if (finalized) return record_finalized(std::move(state), read_finalize_reply(*finalized), progress);
    const ChunkedUploadError finalize_error = finalized.error();
    // Nothing is asked after a stop, although the finalize may have gone out. The last reported
    // state has its chunks taken, so reconcile_stored_session will ask, and finalize again if the
    // session is still open.
    if (finalize_error.kind == ChunkedUploadError::Kind::Stopped) return std::unexpected(finalize_error);

    auto standing = ask_about_session(uploader, job.token, state, stop);
    if (standing && standing->fate == SessionFate::Meeting) {
        app::print_err(
            fmt::format("[CHUNKED] finalize KO mais reconcile a trouvé meeting {} → ACK", *standing->meeting_id));
        UploadOutcome outcome = acknowledge_meeting(std::move(state), std::move(*standing->meeting_id), progress);
        delete_chunk_files(outcome.chunked_state->chunks);
        return outcome;
    }
    if (!standing) {
        // The finalize may have made the meeting: nothing is sent again
        // until the backend can tell.
        app::print_err(fmt::format("[CHUNKED] /finalize échoué ({}) et reconcile KO ({}) → nouvel essai plus tard",
                                   finalize_error.debug(), standing.error().debug()));
        return std::unexpected(finalize_error);
    }
    if (standing->fate == SessionFate::Open && finalize_error.answer_lost) {
        // A finalize went out unanswered: "no meeting yet" is no proof that
        // none will come. The next attempt finalizes this same session again.
        app::print_err(
            fmt::format("[CHUNKED] /finalize sans réponse ({}) et pas encore de meeting → la même session "
                        "sera finalisée au prochain essai, sans envoi monolithique",
                        finalize_error.debug()));
        return std::unexpected(finalize_error);
    }
    // Reached when the session is gone, or when it is still open and the failed finalize did not
    // lose its answer. In the second case the finalize is known not to be pending, so "no meeting"
    // can be believed.
    app::print_err(fmt::format("[CHUNKED] /finalize échoué ({}) → fallback monolithique", finalize_error.debug()));
    if (!falls_back_to_single_request(finalize_error)) return std::unexpected(finalize_error);
    return fallback(std::move(state));
}

std::expected<std::optional<UploadOutcome>, ChunkedUploadError> reconcile_stored_session(
    const ChunkedUploader& uploader, std::string_view token, ChunkedSessionState state,
    const ChunkedProgressCallback& progress, std::stop_token stop) {
    if (token.empty()) return std::unexpected(ChunkedUploadError::missing_token());
    auto standing = ask_about_session(uploader, token, state, stop);
    // The three kinds of result must be kept apart by the caller: an outcome means delivered, an
    // empty optional means a new upload may go, and an error means nothing may be sent yet.
    if (!standing) {
        app::print_err(fmt::format("[CHUNKED] session {} d'un essai précédent: reconcile KO ({}) → pas de nouvel envoi",
                                   state.upload_session_id, standing.error().debug()));
        return std::unexpected(standing.error());
    }
    switch (standing->fate) {
        case SessionFate::Meeting:
            app::print_err(fmt::format("[CHUNKED] session {} d'un essai précédent: meeting {} → ACK",
                                       state.upload_session_id, *standing->meeting_id));
            return std::optional<UploadOutcome>(
                acknowledge_meeting(std::move(state), std::move(*standing->meeting_id), progress));
        case SessionFate::Gone: return std::optional<UploadOutcome>();
        case SessionFate::Open: break;
    }
    if (!finalize_may_have_gone(state)) return std::optional<UploadOutcome>();
    // The backend holds the session without a meeting, and a finalize may
    // have gone out unanswered and still make one: the same session is
    // finalized again, with its own key, before anything else is sent.
    app::print_err(
        fmt::format("[CHUNKED] session {} d'un essai précédent: pas encore de meeting → finalize à "
                    "nouveau avec la même clé",
                    state.upload_session_id));
    // `state` is lent here and moved only on success, because a refused finalize still needs it
    // for the discard.
    auto finished = finish_session(uploader, token, state, stop);
    if (finished)
        return std::optional<UploadOutcome>(record_finalized(std::move(state), std::move(*finished), progress));
    const ChunkedUploadError& error = finished.error();
    // Integrity counts as a refusal only if the answer arrived. With `answer_lost` set, discarding
    // could drop a session that is still making its meeting. An unconfirmed discard falls through
    // to the finalize error.
    if (error.kind == ChunkedUploadError::Kind::Integrity && !error.answer_lost) {
        // The backend refuses to finalize this session: once it has dropped
        // it, a new upload may go.
        if (discard_with_answer(uploader, token, state, stop)) return std::optional<UploadOutcome>();
    }
    return std::unexpected(error);
}

}  // namespace vantrel::backend
