/*
 * Turns stored upload records back into structs, and the upload strategy into text and back. Each
 * record reader opens the JSON object against its list of field names, passes every field through
 * one FieldReads, and hands out the record only if no error was collected. The session reader uses
 * the chunk reader for the elements of its list.
 */
#include "backend/chunked_session.h"

#include <fmt/format.h>

namespace vantrel::backend {

using app::JsonReadError;
using app::OrderedJson;
using app::RecordFields;

// Both to_json and upload_strategy_from_json take their spelling from here, so changing a text
// makes already stored jobs unreadable. The return after the switch serves only a value outside
// the enumerators.
std::string_view upload_strategy_text(UploadStrategy strategy) {
    switch (strategy) {
        case UploadStrategy::Chunked: return "chunked";
        case UploadStrategy::ChunkedReconciled: return "chunked_reconciled";
        case UploadStrategy::MonolithicFallback: return "monolithic_fallback";
    }
    return "chunked";
}

std::expected<UploadStrategy, std::string> upload_strategy_from_json(const OrderedJson& value) {
    auto text = app::read_text(value);
    if (!text) return std::unexpected(text.error());
    // A new enumerator must be added to this list and to the error text below, or the program
    // would write a strategy that it then refuses to read.
    for (UploadStrategy strategy :
         {UploadStrategy::Chunked, UploadStrategy::ChunkedReconciled, UploadStrategy::MonolithicFallback}) {
        if (*text == upload_strategy_text(strategy)) return strategy;
    }
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `chunked`, `chunked_reconciled`, `monolithic_fallback`", *text));
}

std::expected<ChunkState, JsonReadError> chunk_state_from_json(const OrderedJson& value) {
    auto fields = RecordFields::open(value, "struct ChunkState",
                                     {"index", "path", "size_bytes", "uploaded", "retry_count"});
    if (!fields) return std::unexpected(fields.error());
    // Filled field by field and dropped on error, so a caller never sees a half-read chunk.
    ChunkState chunk;
    app::FieldReads reads;
    reads.take(chunk.index, fields->required("index", app::read_u32));
    reads.take(chunk.path, fields->required("path", app::read_text));
    // These three may be missing. A record with only index 3 and a path reads as size 0, not
    // uploaded, no retries, and finish_session would therefore send that chunk.
    reads.take(chunk.size_bytes, fields->or_default("size_bytes", std::uint64_t{0}, app::read_u64));
    reads.take(chunk.uploaded, fields->or_default("uploaded", false, app::read_bool));
    reads.take(chunk.retry_count, fields->or_default("retry_count", std::uint32_t{0}, app::read_u32));
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return chunk;
}

std::expected<ChunkedSessionState, JsonReadError> chunked_session_state_from_json(const OrderedJson& value,
                                                                                  app::UtcTime now) {
    // These names must stay in step with the reads below and with the keys that to_json writes.
    auto fields = RecordFields::open(value, "struct ChunkedSessionState",
                                     {"upload_session_id", "idempotency_key", "chunks", "recording_session_id", "title",
                                      "total_duration", "created_at", "acked_meeting_id"});
    if (!fields) return std::unexpected(fields.error());
    ChunkedSessionState session;
    app::FieldReads reads;
    reads.take(session.upload_session_id, fields->required("upload_session_id", app::read_text));
    reads.take(session.idempotency_key, fields->required("idempotency_key", app::read_text));
    // Wraps the sequence reader into the one-argument form that the field readers take.
    auto read_chunks = [](const OrderedJson& chunks) { return app::read_sequence(chunks, chunk_state_from_json); };
    reads.take(session.chunks, fields->or_default("chunks", std::vector<ChunkState>{}, read_chunks));
    // Absence is kept rather than replaced by a default: finish_session puts in the untitled title
    // only when it finalizes, and the stored session still shows that none was given.
    reads.take(session.recording_session_id, fields->optional("recording_session_id", app::read_text));
    reads.take(session.title, fields->optional("title", app::read_text));
    reads.take(session.total_duration, fields->optional("total_duration", app::read_f64));
    // A record without a creation time counts as created at the moment passed in, which by default
    // is the time of the call.
    reads.take(session.created_at, fields->or_default("created_at", now, app::read_date_time));
    reads.take(session.acked_meeting_id, fields->optional("acked_meeting_id", app::read_text));
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return session;
}

}  // namespace vantrel::backend
