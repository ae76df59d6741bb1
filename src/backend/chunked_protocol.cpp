/*
 * Carries out the chunked upload protocol: opening a session, sending its chunks, closing it,
 * asking its state and deleting it. Each call builds an HttpRequest, passes it through one send
 * helper and turns the answer or its absence into a result or a ChunkedUploadError. A session id
 * comes from start_session, and the later calls check it again before it enters a URL.
 * upload_chunk and finalize_session loop over attempts with a jittered back-off between them, and
 * the stop token reaches both waits and requests. No state is kept here between calls; progress
 * lives in the caller's ChunkState.
 */
#include "backend/chunked_protocol.h"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "app/app_error.h"
#include "app/console.h"
#include "app/json_reading.h"
#include "app/tasks.h"
#include "app/text_case.h"
#include "backend/active_user_token.h"
#include "backend/file_digest.h"
#include "backend/http_status.h"
#include "platform/files.h"

namespace vantrel::backend {
namespace {

using platform::FormPart;
using platform::HttpError;
using platform::HttpErrorKind;
using platform::HttpHeader;
using platform::HttpRequest;
using platform::HttpResponse;

constexpr std::string_view kClientName = "desktop";
constexpr std::string_view kAudioMime = "audio/wav";
// Attempt n waits entry n - 2, 31 s in all before jitter. Raising kChunkAttempts without adding a
// delay here still compiles: the missing entries are zero, which jittered_delay_ms turns into 100
// ms.
constexpr std::array<std::uint64_t, kChunkAttempts - 1> kChunkDelaysMs{1'000, 2'000, 4'000, 8'000, 16'000};
constexpr std::array<std::uint64_t, kFinalizeAttempts - 1> kFinalizeDelaysMs{2'000, 4'000};
constexpr std::uint64_t kSmallestDelayMs = 100;

std::string session_url(const ChunkedUploader& uploader, std::string_view session_id, std::string_view tail = {}) {
    return fmt::format("{}/api/chunked-upload/{}{}", uploader.base_url, session_id, tail);
}

// An id holding "/" or "?" would change which path the request reaches, so the calls that take an
// id run this before building a URL.
std::expected<void, ChunkedUploadError> check_session_id(std::string_view session_id) {
    if (is_plain_identifier(session_id)) return {};
    return std::unexpected(
        ChunkedUploadError::http(fmt::format("upload_session_id invalide: {}", app::debug_quoted(session_id))));
}

void add_device_headers(std::vector<HttpHeader>& headers, const ChunkedUploader& uploader) {
    headers.push_back({"X-Recording-Client", std::string(kClientName)});
    headers.push_back({"X-Device-Type", std::string(kClientName)});
    headers.push_back({"X-Device-ID", uploader.device_id});
}

void add_recording_session(std::vector<HttpHeader>& headers, const std::optional<std::string>& recording_session_id) {
    if (recording_session_id) headers.push_back({"X-Recording-Session-Id", *recording_session_id});
}

std::expected<HttpResponse, HttpError> send(const ChunkedUploader& uploader, const HttpRequest& request) {
    if (!uploader.http) return std::unexpected(HttpError{HttpErrorKind::Other, "no HTTP client", {}, {}});
    return uploader.http->send(request);
}

// Waits the back-off before the next attempt; false when stop was requested
// before or during the wait, which then ends at once.
bool wait_before_attempt(const ChunkedUploader& uploader, std::uint64_t base_ms, std::stop_token stop) {
    std::uint64_t delay = uploader.pacing.draw ? jittered_delay_ms(base_ms, uploader.pacing.draw)
                                               : jittered_delay_ms(base_ms);
    std::chrono::milliseconds wait(static_cast<std::chrono::milliseconds::rep>(delay));
    if (stop.stop_requested()) return false;
    // The default sleep takes the stop token; a replacement from the pacing does not get it, so a
    // stop made meanwhile is noticed once it returns.
    if (!uploader.pacing.sleep) return app::sleep_for(stop, wait);
    uploader.pacing.sleep(wait);
    return !stop.stop_requested();
}

ChunkedUploadError chunk_read_failure(std::uint32_t index, std::string_view reason) {
    return ChunkedUploadError::io(fmt::format("lecture chunk {} échouée: {}", index, reason));
}

// A request that got no answer: Stopped when the stop token ended it, else
// the HTTP failure.
ChunkedUploadError failure_or_stopped(const std::string& text, const std::stop_token& stop) {
    // The token decides, not the kind of error: a request that failed for another reason while a
    // stop was pending is reported as Stopped too.
    if (stop.stop_requested()) return ChunkedUploadError::stopped();
    return ChunkedUploadError::http(text);
}

}  // namespace

// Accepts ASCII characters that need no escaping in a URL path. Ids of dots alone are refused
// since "." and ".." are path steps that would lead to another address; "a.b" passes, an empty id
// does not.
bool is_plain_identifier(std::string_view id) {
    bool only_dots = true;
    for (char c : id) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (!plain) return false;
        if (c != '.') only_dots = false;
    }
    return !id.empty() && !only_dots;
}

// Draws from a quarter of the base either side: 2,000 ms has a spread of 500 and gives 1,500 to
// 2,500 ms.
std::uint64_t jittered_delay_ms(std::uint64_t base_ms, const UniformDraw& draw) {
    auto spread = static_cast<std::int64_t>(static_cast<double>(base_ms) * 0.25);
    std::int64_t jitter = spread > 0 ? draw(-spread, spread) : 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(jitter < 0 ? -jitter : jitter);
    std::uint64_t delay;
    // The result is unsigned, so the subtraction stops at 0 and the addition at UINT64_MAX instead
    // of wrapping round.
    if (jitter < 0) delay = base_ms - std::min(magnitude, base_ms);
    else delay = base_ms > UINT64_MAX - magnitude ? UINT64_MAX : base_ms + magnitude;
    // A base of 100 with a jitter of -25 comes to 75 and is raised to 100.
    return delay <= kSmallestDelayMs ? kSmallestDelayMs : delay;
}

std::uint64_t jittered_delay_ms(std::uint64_t base_ms) { return jittered_delay_ms(base_ms, draw_uniform); }

std::string reconcile_url(std::string_view base_url, std::string_view session_id,
                          const std::optional<std::string>& recording_session_id) {
    // The session id goes in unescaped, so the caller must have checked it, as reconcile_session
    // does; the recording id has no such check and is percent-encoded.
    std::string url = fmt::format("{}/api/chunked-upload/{}/reconcile", base_url, session_id);
    if (recording_session_id) url += "?recording_session_id=" + percent_encode(*recording_session_id);
    return url;
}

// Rounds to the nearest tenth, so 1834.46 becomes "1834.5"; the point stays a point in any locale.
std::string duration_field(double seconds) { return fmt::format("{:.1f}", seconds); }

std::expected<std::string, ChunkedUploadError> start_session(const ChunkedUploader& uploader, std::string_view token,
                                                             std::string_view idempotency_key,
                                                             const std::optional<std::string>& recording_session_id,
                                                             std::stop_token stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = fmt::format("{}/api/chunked-upload/start", uploader.base_url);
    request.headers = {platform::bearer_authorization(token), {"Idempotency-Key", std::string(idempotency_key)}};
    add_device_headers(request.headers, uploader);
    add_recording_session(request.headers, recording_session_id);
    request.timeout = uploader.pacing.call_timeout;
    request.cancel = stop;
    // A connection of its own, as in finalize_session, keeps a single attempt from turning into
    // two requests.
    request.fresh_connection = true;

    auto response = send(uploader, request);
    if (!response) return std::unexpected(failure_or_stopped(response.error().text, stop));
    if (!is_success(response->status))
        return std::unexpected(ChunkedUploadError::http(
            fmt::format("/start failed ({}): {}", status_text(response->status), app::lossy_utf8(response->body))));

    auto reply = app::parse_json_any(response->body);
    if (!reply) return std::unexpected(ChunkedUploadError::http(reply.error()));
    // The order matters: the key is looked up only in an object, and its type is tested before
    // get, which would throw on a number or null.
    if (!reply->is_object() || !reply->contains("upload_session_id") || !(*reply)["upload_session_id"].is_string())
        return std::unexpected(ChunkedUploadError::http("/start: pas de upload_session_id"));
    std::string session_id = (*reply)["upload_session_id"].get<std::string>();
    if (!is_plain_identifier(session_id))
        return std::unexpected(ChunkedUploadError::http(
            fmt::format("/start: upload_session_id invalide: {}", app::debug_quoted(session_id))));
    return session_id;
}

std::expected<PreparedChunk, ChunkedUploadError> prepare_chunk(const ChunkState& chunk) {
    auto opened = platform::InputFile::open(chunk.path);
    if (!opened) return std::unexpected(chunk_read_failure(chunk.index, opened.error().message()));
    // Hashing and sending use this one open file, so a path that is replaced in between cannot
    // pair one file's digest with another's bytes. It is shared because the request's form part
    // holds it as well.
    auto file = std::make_shared<const platform::InputFile>(std::move(*opened));
    auto digest = sha256_hex(*file);
    if (!digest) return std::unexpected(chunk_read_failure(chunk.index, digest.error()));
    return PreparedChunk{chunk.index, chunk.path, std::move(file), std::move(*digest)};
}

// Success, a stop, an unreadable file, an unsendable request, 401 and 404 end the loop at once;
// other network errors and statuses, 423 included, use up an attempt each.
std::expected<void, ChunkedUploadError> upload_chunk(const ChunkedUploader& uploader, std::string_view token,
                                                     std::string_view session_id, ChunkState& chunk,
                                                     const std::optional<std::string>& recording_session_id,
                                                     std::stop_token stop) {
    // Tested before the session id, so a finished chunk succeeds even when the id is unusable.
    if (chunk.uploaded) return {};
    if (auto checked = check_session_id(session_id); !checked) return checked;
    const std::string url = session_url(uploader, session_id, "/chunk");
    // The backend sees a name built from the index, such as "chunk_000007.wav" for 7, and not the
    // file's name on disk.
    const std::string part_name = fmt::format("chunk_{:06}.wav", chunk.index);
    int last_status = 0;

    for (std::uint32_t attempt = 1; attempt <= kChunkAttempts; ++attempt) {
        if (attempt >= 2 && !wait_before_attempt(uploader, kChunkDelaysMs[attempt - 2], stop))
            return std::unexpected(ChunkedUploadError::stopped());

        // Opened, hashed and streamed afresh at every attempt: the digest
        // always describes the bytes this attempt sends.
        auto prepared = prepare_chunk(chunk);
        if (!prepared) return std::unexpected(prepared.error());

        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {platform::bearer_authorization(token),
                           {"X-Chunk-Attempt", std::to_string(attempt)},
                           {"X-Chunk-SHA256", prepared->sha256}};
        add_device_headers(request.headers, uploader);
        add_recording_session(request.headers, recording_session_id);
        request.body = std::vector<FormPart>{
            FormPart{"chunk_index", std::nullopt, std::nullopt, std::to_string(chunk.index)},
            FormPart{"file", part_name, std::string(kAudioMime), prepared->file},
        };
        request.timeout = uploader.pacing.chunk_timeout;
        request.cancel = stop;

        auto response = send(uploader, request);
        if (!response) {
            const HttpError& error = response.error();
            // Comes first because a cancelled request also arrives as an error and would otherwise
            // be logged as a network failure.
            if (stop.stop_requested()) return std::unexpected(ChunkedUploadError::stopped());
            if (error.kind == HttpErrorKind::File)
                return std::unexpected(chunk_read_failure(chunk.index, error.file_error));
            // Nothing was sent and nothing would change on another attempt.
            if (error.kind == HttpErrorKind::InvalidRequest)
                return std::unexpected(ChunkedUploadError::http(error.text));
            app::print_err(fmt::format("[CHUNKED] chunk {} attempt {}/{} → network error: {}", chunk.index, attempt,
                                       kChunkAttempts, error.text));
            // On failure the count holds the attempts made so far, on success the failed ones
            // before it: a chunk taken at the third attempt ends with 2, one that never gets
            // through with 6.
            chunk.retry_count = attempt;
            // Zero stands for no answer. With five 503 replies and then a lost connection, the
            // final error carries 0, not the stale 503.
            last_status = 0;
            continue;
        }

        int status = response->status;
        last_status = status;
        if (is_success(status)) {
            chunk.uploaded = true;
            chunk.retry_count = attempt - 1;
            return {};
        }
        if (status == 401) {
            notify_session_expired_once();
            return std::unexpected(ChunkedUploadError::http("chunk HTTP 401 (token expiré)"));
        }
        // A missing session cannot be cured by sending the chunk again, and its own error kind
        // lets the caller tell it from spent attempts.
        if (status == 404) return std::unexpected(ChunkedUploadError::session_lost());
        if (status == 423) {
            app::print_err(fmt::format("[CHUNKED] chunk {} → 423 (finalize en cours): {}", chunk.index,
                                       app::lossy_utf8(response->body)));
        } else {
            app::print_err(fmt::format("[CHUNKED] chunk {} attempt {}/{} → HTTP {} {}", chunk.index, attempt,
                                       kChunkAttempts, status_text(status), app::lossy_utf8(response->body)));
        }
        chunk.retry_count = attempt;
    }
    return std::unexpected(
        ChunkedUploadError::max_retries(chunk.index, fmt::format("{} tentatives toutes échouées", kChunkAttempts))
            .with_status(last_status));
}

// Sends one request, built once, up to three times. Every attempt carries the same
// Idempotency-Key, by which the backend can recognise a repeat of a finalize whose answer was
// lost.
std::expected<nlohmann::json, ChunkedUploadError> finalize_session(
    const ChunkedUploader& uploader, std::string_view token, std::string_view session_id,
    std::string_view idempotency_key, std::string_view title, std::uint32_t total_chunks,
    std::optional<double> total_duration, const std::optional<std::string>& recording_session_id,
    std::stop_token stop) {
    if (auto checked = check_session_id(session_id); !checked) return std::unexpected(checked.error());

    std::vector<FormPart> form{
        FormPart{"title", std::nullopt, std::nullopt, std::string(title)},
        FormPart{"mime_type", std::nullopt, std::nullopt, std::string(kAudioMime)},
        FormPart{"total_chunks", std::nullopt, std::nullopt, std::to_string(total_chunks)},
        FormPart{"recording_client", std::nullopt, std::nullopt, std::string(kClientName)},
    };
    // Without the finite test fmt would write "nan" or "inf" into the form; an unusable duration
    // is left out instead.
    if (total_duration && std::isfinite(*total_duration))
        form.push_back(FormPart{"total_duration", std::nullopt, std::nullopt, duration_field(*total_duration)});
    if (recording_session_id)
        form.push_back(FormPart{"recording_session_id", std::nullopt, std::nullopt, *recording_session_id});

    HttpRequest request;
    request.method = "POST";
    request.url = session_url(uploader, session_id, "/finalize");
    request.headers = {platform::bearer_authorization(token), {"Idempotency-Key", std::string(idempotency_key)}};
    add_device_headers(request.headers, uploader);
    request.body = std::move(form);
    request.timeout = uploader.pacing.call_timeout;
    request.cancel = stop;
    request.fresh_connection = true;

    std::string last_error;
    // Once set it stays set: if attempt 1 times out and attempt 2 is answered 422, the error still
    // says that an answer was lost.
    bool answer_lost = false;  // an attempt may have made the meeting unseen
    for (std::uint32_t attempt = 1; attempt <= kFinalizeAttempts; ++attempt) {
        // Nothing is in flight during the wait, so the stop adds no doubt of its own and only
        // earlier attempts count.
        if (attempt >= 2 && !wait_before_attempt(uploader, kFinalizeDelaysMs[attempt - 2], stop))
            return std::unexpected(ChunkedUploadError::stopped().with_answer_lost(answer_lost));

        auto response = send(uploader, request);
        if (!response) {
            const HttpError& error = response.error();
            // The interrupted request may have reached the backend already, so this is true
            // whatever the earlier attempts did.
            if (stop.stop_requested()) return std::unexpected(ChunkedUploadError::stopped().with_answer_lost(true));
            // An invalid request never left, so it does not set the flag, and a further attempt
            // would send the same one.
            if (error.kind == HttpErrorKind::InvalidRequest)
                return std::unexpected(ChunkedUploadError::http(error.text).with_answer_lost(answer_lost));
            // Refused connections and failed look-ups sent nothing.
            if (error.kind != HttpErrorKind::Connect && error.kind != HttpErrorKind::Dns) answer_lost = true;
            app::print_err(fmt::format("[CHUNKED] finalize attempt {}/{} → network error: {}", attempt,
                                       kFinalizeAttempts, error.text));
            last_error = error.text;
            continue;
        }
        int status = response->status;
        if (is_success(status)) {
            // The session is delivered whatever the reply holds: the caller
            // reads it (session_answers.h).
            auto reply = app::parse_json_any(response->body);
            if (!reply || !reply->is_object())
                app::print_err(fmt::format("[CHUNKED] finalize → HTTP {} sans objet JSON, compté comme livré: {}",
                                           status_text(status), app::lossy_utf8(response->body)));
            // A body that is not JSON gives null rather than an error, which would make a
            // delivered session look failed.
            return reply ? std::move(*reply) : nlohmann::json();
        }
        std::string body = app::lossy_utf8(response->body);
        app::print_err(fmt::format("[CHUNKED] finalize attempt {}/{} → HTTP {}: {}", attempt, kFinalizeAttempts,
                                   status_text(status), body));
        last_error = fmt::format("HTTP {} : {}", status_text(status), body);
        // 422 is the one error status that ends the loop early; the rest, 401 and 404 included,
        // are tried again until the attempts run out, and the final text quotes just the last
        // failure.
        if (status == 422)
            return std::unexpected(
                ChunkedUploadError::integrity(body).with_status(status).with_answer_lost(answer_lost));
    }
    return std::unexpected(
        ChunkedUploadError::http(fmt::format("finalize KO après {} tentatives: {}", kFinalizeAttempts, last_error))
            .with_answer_lost(answer_lost));
}

std::expected<ReconcileResponse, ChunkedUploadError> reconcile_session(
    const ChunkedUploader& uploader, std::string_view token, std::string_view session_id,
    const std::optional<std::string>& idempotency_key, const std::optional<std::string>& recording_session_id,
    std::stop_token stop) {
    if (auto checked = check_session_id(session_id); !checked) return std::unexpected(checked.error());
    HttpRequest request;
    request.method = "GET";
    request.url = reconcile_url(uploader.base_url, session_id, recording_session_id);
    request.headers = {platform::bearer_authorization(token)};
    if (idempotency_key) request.headers.push_back({"Idempotency-Key", *idempotency_key});
    request.timeout = uploader.pacing.call_timeout;
    request.cancel = stop;

    auto response = send(uploader, request);
    if (!response) return std::unexpected(failure_or_stopped(response.error().text, stop));
    // The status goes with the error, so the caller can tell a 404 from a server fault without
    // reading the text; a 2xx body that cannot be parsed fails without one.
    if (!is_success(response->status))
        return std::unexpected(
            ChunkedUploadError::http(fmt::format("reconcile failed: {}", app::lossy_utf8(response->body)))
                .with_status(response->status));
    auto reply = parse_reconcile_response(response->body);
    if (!reply) return std::unexpected(ChunkedUploadError::http(reply.error()));
    return std::move(*reply);
}

std::expected<void, ChunkedUploadError> discard_session(const ChunkedUploader& uploader, std::string_view token,
                                                        std::string_view session_id, std::stop_token stop) {
    if (auto checked = check_session_id(session_id); !checked) return checked;
    HttpRequest request;
    request.method = "DELETE";
    request.url = session_url(uploader, session_id);
    request.headers = {platform::bearer_authorization(token)};
    add_device_headers(request.headers, uploader);
    request.timeout = uploader.pacing.call_timeout;
    request.cancel = stop;

    auto response = send(uploader, request);
    if (!response) return std::unexpected(failure_or_stopped(response.error().text, stop));
    int status = response->status;
    if (is_success(status) || status == 404) return {};  // 404: already gone
    return std::unexpected(ChunkedUploadError::http(
        fmt::format("discard {} échoué ({}): {}", session_id, status_text(status), app::lossy_utf8(response->body))));
}

// Token and id are taken by value, so the task owns them whatever becomes of the recording; the
// uploader is a reference and must live until the call returns. A failure, a stop included, ends
// in the printed line and is not tried again.
void discard_streaming_session_on_cancel(const ChunkedUploader& uploader, std::string token, std::string session_id,
                                         std::stop_token stop) {
    auto discarded = discard_session(uploader, token, session_id, stop);
    if (discarded) app::print_out(fmt::format("[STREAM] Session streaming {} discardée (cancel)", session_id));
    else app::print_err(fmt::format("[STREAM] ⚠️ discard cancel KO: {}", discarded.error().text()));
}

}  // namespace vantrel::backend
