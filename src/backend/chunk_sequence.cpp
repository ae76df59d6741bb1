/*
 * Walks the chunk list from front to back, letting upload_chunk work on a copy of each entry and
 * storing the copy once it succeeds.
 */
#include "backend/chunk_sequence.h"

#include <utility>

#include "backend/chunked_protocol.h"

namespace vantrel::backend {

std::expected<void, ChunkSequenceFailure> upload_chunks_in_order(const ChunkedUploader& uploader,
                                                                 std::string_view token, std::string_view session_id,
                                                                 std::vector<ChunkState>& chunks,
                                                                 const std::optional<std::string>& recording_session_id,
                                                                 const ChunkSentCallback& sent, std::stop_token stop) {
    for (std::size_t position = 0; position < chunks.size(); ++position) {
        // A failed chunk's new retry_count is lost with this copy.
        ChunkState chunk = chunks[position];
        auto result = upload_chunk(uploader, token, session_id, chunk, recording_session_id, stop);
        if (!result) return std::unexpected(ChunkSequenceFailure{position, std::move(result.error())});
        chunks[position] = std::move(chunk);
        // Runs for chunks that were already uploaded too, since upload_chunk reports success for
        // them; an empty callback would throw here.
        sent(position);
    }
    return {};
}

}  // namespace vantrel::backend
