#pragma once
// The five calls of the chunked upload protocol, each one blocking operation
// with its own attempts, time-outs and error texts:
//
//   start_session      POST   {base}/api/chunked-upload/start          1 attempt
//   upload_chunk       POST   {base}/api/chunked-upload/{id}/chunk     6 attempts
//   finalize_session   POST   {base}/api/chunked-upload/{id}/finalize  3 attempts
//   reconcile_session  GET    {base}/api/chunked-upload/{id}/reconcile 1 attempt
//   discard_session    DELETE {base}/api/chunked-upload/{id}           1 attempt
//
// Attempts after the first wait a back-off with ±25 % jitter, through the
// uploader's pacing (upload_pacing.h). The calls with several attempts take
// the stop token of the task that runs them: a stop request ends the
// back-off or the request in flight at once and the call returns Stopped,
// without another attempt. The one-attempt calls take it too: a stop request
// ends their request in flight (Stopped), so no call holds up a shutdown.
// Run them on a worker thread, never on the main loop. Attempt lines go to the standard error as "[CHUNKED] ...";
// the token is never printed.
//
// An upload-session id, whether it comes from the backend or from a stored
// record, goes into a URL only when it is a plain identifier (letters,
// digits, "-", ".", "_", "~", not only dots); any other id is an Http error
// and nothing is sent.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/api_client.h"
#include "backend/chunk_splitter.h"
#include "backend/chunked_session.h"
#include "backend/chunked_upload_error.h"
#include "backend/reconcile_response.h"
#include "platform/files.h"

namespace vantrel::backend {

inline constexpr std::uint32_t kChunkAttempts = 6;
inline constexpr std::uint32_t kFinalizeAttempts = 3;

// Opens a session; the id the backend returned.
std::expected<std::string, ChunkedUploadError> start_session(const ChunkedUploader& uploader, std::string_view token,
                                                             std::string_view idempotency_key,
                                                             const std::optional<std::string>& recording_session_id,
                                                             std::stop_token stop = {});

// A chunk file opened, with the SHA-256 of its bytes: what one attempt sends.
struct PreparedChunk {
    std::uint32_t index = 0;
    std::string path;
    std::shared_ptr<const platform::InputFile> file;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// Opens and hashes the chunk's file; Io "lecture chunk {} échouée: {}" when
// it cannot be read.
std::expected<PreparedChunk, ChunkedUploadError> prepare_chunk(const ChunkState& chunk);

// Sends one chunk file, streamed from disk with its SHA-256 in
// "X-Chunk-SHA256", read and hashed again at every attempt. Updates the
// chunk's `uploaded` and `retry_count`; a chunk already uploaded sends nothing.
// 401 sends the session-expired notice and stops; 404 is SessionLost.
std::expected<void, ChunkedUploadError> upload_chunk(const ChunkedUploader& uploader, std::string_view token,
                                                     std::string_view session_id, ChunkState& chunk,
                                                     const std::optional<std::string>& recording_session_id,
                                                     std::stop_token stop = {});

// Closes the session; on a 2xx answer the session is delivered and the reply
// is returned as it came (any JSON value; null when it is not JSON), to be
// read with read_finalize_reply. 422 is Integrity at once. The error tells
// whether an attempt went unanswered (`answer_lost`). Sent on a connection of
// its own: never re-sent behind the caller's back.
std::expected<nlohmann::json, ChunkedUploadError> finalize_session(
    const ChunkedUploader& uploader, std::string_view token, std::string_view session_id,
    std::string_view idempotency_key, std::string_view title, std::uint32_t total_chunks,
    std::optional<double> total_duration, const std::optional<std::string>& recording_session_id,
    std::stop_token stop = {});

// Asks what became of the session.
std::expected<ReconcileResponse, ChunkedUploadError> reconcile_session(
    const ChunkedUploader& uploader, std::string_view token, std::string_view session_id,
    const std::optional<std::string>& idempotency_key, const std::optional<std::string>& recording_session_id,
    std::stop_token stop = {});

// Deletes the session; one that is already gone (404) is success too.
std::expected<void, ChunkedUploadError> discard_session(const ChunkedUploader& uploader, std::string_view token,
                                                        std::string_view session_id, std::stop_token stop = {});

// The body of the task that a cancelled recording starts for its live
// session: one discard, then one line on the standard output or error.
void discard_streaming_session_on_cancel(const ChunkedUploader& uploader, std::string token, std::string session_id,
                                         std::stop_token stop = {});

// The base delay with a jitter drawn uniformly from ±(base × 0.25, cut to a
// whole number); never less than 100 ms.
std::uint64_t jittered_delay_ms(std::uint64_t base_ms, const UniformDraw& draw);
std::uint64_t jittered_delay_ms(std::uint64_t base_ms);  // the process's generator

// Whether `id` may go into a URL path as it is.
bool is_plain_identifier(std::string_view id);

// "{base}/api/chunked-upload/{id}/reconcile", with
// "?recording_session_id={percent-encoded}" when one is given.
std::string reconcile_url(std::string_view base_url, std::string_view session_id,
                          const std::optional<std::string>& recording_session_id);

// "1834.5": the seconds with one digit after the point.
std::string duration_field(double seconds);

}  // namespace vantrel::backend
