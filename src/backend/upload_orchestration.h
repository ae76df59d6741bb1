#pragma once
// Delivering one recording: cut into chunk files, sent through a chunked
// session and finalized, reconciled with the backend when the finalize
// answer is in doubt, or sent in one request when the chunked protocol
// fails. Every call starts afresh: a new split, a new idempotency key, a new
// session.
//
// A recording reaches the backend at most once. The single request is only
// sent when the backend cannot hold the meeting already: not when it was
// finalizing the session (chunks refused 423 to the end), when a finalize
// failed and the reconcile that should tell could not be asked, or when a
// finalize went out unanswered and the session is still open (its "no
// meeting yet" is no proof); those attempts fail with their session state
// kept, and the next attempt settles that session first
// (reconcile_stored_session). The requests that make something (start,
// finalize, the single request) are never re-sent by the HTTP layer, and a
// single request whose answer was lost is not sent again by this one: the
// failure says so, and the caller's record (SingleRequestMarks) holds it.
//
// Every request is awaited before the next one; run it on a task of its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/api_client.h"
#include "backend/api_result.h"
#include "backend/chunked_session.h"
#include "backend/chunked_upload_error.h"

namespace vantrel::backend {

// How a recording finally reached the backend, with what it answered.
struct UploadOutcome {
    ApiResult result;
    std::optional<ChunkedSessionState> chunked_state;  // absent when no session was opened
    UploadStrategy strategy = UploadStrategy::Chunked;
    friend bool operator==(const UploadOutcome&, const UploadOutcome&) = default;
};

// Called with the whole session state once the session is open, after each
// chunk the backend took, and once the meeting is known. It records the
// progress; it never fails the upload.
using ChunkedProgressCallback = std::function<void(const ChunkedSessionState&)>;

// The single request carries no session and no key: once it may have
// reached the backend, nothing can ask whether it made a meeting. Whoever
// keeps the upload's record marks it before the request goes, so that an
// answer lost, or a process killed, in between is never taken for "not sent".
struct SingleRequestMarks {
    // Called before the request goes; false (the mark could not be kept)
    // and the request is not sent.
    std::function<bool()> before_send;
    // Called when the request surely made nothing, or was answered with a
    // refusal: the mark may go. Not called on success (the delivery itself
    // replaces the mark) nor when the answer was lost.
    std::function<void()> settled;
};

// What one upload delivers.
struct ChunkedUploadJob {
    std::string token;
    std::filesystem::path audio_path;
    std::filesystem::path chunk_folder;         // where the chunk files are written
    std::string title;                          // sent with the finalize, kept in the session state
    std::optional<std::string> fallback_title;  // the recording's own title, for the single request
    std::optional<double> total_duration;       // seconds
    std::optional<std::string> recording_session_id;
    std::optional<std::uint64_t> chunk_size_bytes;  // nothing: the default size
    SingleRequestMarks single_request;              // empty: nothing is marked
};

// The single request after a chunked failure: the recording's file in one
// multipart upload. The session state is passed through unchanged; a failure
// is Http with the client's message, `answer_lost` when the whole request
// went out unanswered (the backend may hold the meeting). A mark that cannot
// be kept fails it as Io before anything is sent.
std::expected<UploadOutcome, ChunkedUploadError> fallback_monolithic(std::optional<ChunkedSessionState> state,
                                                                     const ApiClient& api, std::string_view token,
                                                                     const std::optional<std::string>& title,
                                                                     const std::filesystem::path& audio_path,
                                                                     std::stop_token stop = {},
                                                                     const SingleRequestMarks& marks = {});

// The whole protocol for one recording. The chunked calls go through
// `uploader` (its pacing included); `api` serves only the single request. A
// stop request ends the upload with Stopped, without a fallback.
std::expected<UploadOutcome, ChunkedUploadError> upload_chunked_with_fallback(const ChunkedUploader& uploader,
                                                                              const ApiClient& api,
                                                                              const ChunkedUploadJob& job,
                                                                              const ChunkedProgressCallback& progress,
                                                                              std::stop_token stop = {});

// Settles a session an earlier attempt left without a meeting, before any
// new upload of the recording. The backend is asked: a meeting gives the
// outcome (ChunkedReconciled, the meeting id acked and reported to
// `progress`); a session it no longer knows (404 included), or one it holds
// with chunks this program never sent (so never finalized), gives nothing,
// and a new upload may go. A session it holds with every chunk taken may have
// had a finalize go out unanswered, which may still make the meeting: "no
// meeting yet" is no proof, so the session is finalized again with its own
// key (Chunked on success); when the backend refuses that finalize (422) the
// session is discarded, and only a discard it confirmed gives nothing. Any
// other failure is returned: the backend may hold the meeting, so nothing may
// be sent again. The chunk files of a settled session, named by a stored
// record, are the caller's to delete.
std::expected<std::optional<UploadOutcome>, ChunkedUploadError> reconcile_stored_session(
    const ChunkedUploader& uploader, std::string_view token, ChunkedSessionState state,
    const ChunkedProgressCallback& progress, std::stop_token stop = {});

// Whether a failure of the start, a chunk or the finalize leads to the
// single request: not for a missing token, an unusable recording or a stop.
bool falls_back_to_single_request(const ChunkedUploadError& error);

}  // namespace vantrel::backend
