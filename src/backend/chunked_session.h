#pragma once
// What a chunked upload remembers: the chunk files of a session, the session
// itself, and how an upload was finally delivered. These records travel
// inside a queue job, so that an interrupted upload can be resumed or
// reconciled after a restart.
//
// JSON form: every field in declaration order, absent optional values as
// null, `created_at` as RFC 3339 text in UTC, `total_duration` as the
// shortest number that reads back the same (not finite: null). Reading
// follows the program's record rules (app/json_reading.h); the readers work
// on an already parsed document and return where in it a problem lies.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "app/utc_time.h"

namespace vantrel::backend {

struct ChunkState {
    std::uint32_t index = 0;        // position in the recording, from 0
    std::string path;               // the chunk file
    std::uint64_t size_bytes = 0;   // WAV header included
    bool uploaded = false;          // acknowledged by the backend
    std::uint32_t retry_count = 0;  // failed attempts of the latest upload of this chunk

    friend bool operator==(const ChunkState&, const ChunkState&) = default;
};

struct ChunkedSessionState {
    std::string upload_session_id;
    std::string idempotency_key;     // version-4 UUID, fixed for the session
    std::vector<ChunkState> chunks;  // in index order
    std::optional<std::string> recording_session_id;
    std::optional<std::string> title;
    std::optional<double> total_duration;  // seconds
    app::UtcTime created_at{};
    std::optional<std::string> acked_meeting_id;

    friend bool operator==(const ChunkedSessionState&, const ChunkedSessionState&) = default;
};

enum class UploadStrategy { Chunked, ChunkedReconciled, MonolithicFallback };

// "chunked", "chunked_reconciled", "monolithic_fallback".
std::string_view upload_strategy_text(UploadStrategy strategy);

template <typename BasicJson>
void to_json(BasicJson& out, const ChunkState& chunk) {
    out = BasicJson::object();
    out["index"] = chunk.index;
    out["path"] = chunk.path;
    out["size_bytes"] = chunk.size_bytes;
    out["uploaded"] = chunk.uploaded;
    out["retry_count"] = chunk.retry_count;
}

template <typename BasicJson>
void to_json(BasicJson& out, const ChunkedSessionState& session) {
    auto text_or_null = [](const std::optional<std::string>& text) { return text ? BasicJson(*text) : BasicJson(); };
    out = BasicJson::object();
    out["upload_session_id"] = session.upload_session_id;
    out["idempotency_key"] = session.idempotency_key;
    BasicJson chunks = BasicJson::array();
    for (const ChunkState& chunk : session.chunks) chunks.push_back(BasicJson(chunk));
    out["chunks"] = std::move(chunks);
    out["recording_session_id"] = text_or_null(session.recording_session_id);
    out["title"] = text_or_null(session.title);
    // The writer turns a number that is not finite into null.
    out["total_duration"] = session.total_duration ? BasicJson(*session.total_duration) : BasicJson();
    out["created_at"] = app::format_rfc3339(session.created_at);
    out["acked_meeting_id"] = text_or_null(session.acked_meeting_id);
}

template <typename BasicJson>
void to_json(BasicJson& out, UploadStrategy strategy) {
    out = std::string(upload_strategy_text(strategy));
}

// `index` and `path` are required; missing `size_bytes`, `uploaded` and
// `retry_count` read as 0, false and 0.
std::expected<ChunkState, app::JsonReadError> chunk_state_from_json(const app::OrderedJson& value);

// `upload_session_id` and `idempotency_key` are required; missing `chunks`
// reads as an empty list, missing `created_at` as `now`, missing or null
// optional texts and `total_duration` as absent.
std::expected<ChunkedSessionState, app::JsonReadError> chunked_session_state_from_json(
    const app::OrderedJson& value, app::UtcTime now = app::utc_now());

// Exactly one of the three texts, letter case included.
std::expected<UploadStrategy, std::string> upload_strategy_from_json(const app::OrderedJson& value);

}  // namespace vantrel::backend
