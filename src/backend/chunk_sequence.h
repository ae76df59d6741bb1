#pragma once
// Sending a session's chunks in order, one request at a time, each through
// upload_chunk, which opens and hashes its file just before sending it. (A
// chunk hashed on a thread of its own while the previous one was on the
// wire took more processor time, and on a machine short of cores more
// time too: the hashing is a few milliseconds a chunk, the sending far more
// on any real network.)

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api_client.h"
#include "backend/chunked_session.h"
#include "backend/chunked_upload_error.h"

namespace vantrel::backend {

// The chunk that ended the sequence: its position in the list, and why.
struct ChunkSequenceFailure {
    std::size_t position = 0;
    ChunkedUploadError error;
};

// Called with the position of each chunk the backend took, once the list
// holds its new state.
using ChunkSentCallback = std::function<void(std::size_t position)>;

// Sends every chunk of `chunks` in list order through upload_chunk (chunks
// already uploaded send nothing). A chunk's entry is updated only when the
// backend took it; the first chunk that fails ends the sequence and keeps
// its entry as it was.
std::expected<void, ChunkSequenceFailure> upload_chunks_in_order(const ChunkedUploader& uploader,
                                                                 std::string_view token, std::string_view session_id,
                                                                 std::vector<ChunkState>& chunks,
                                                                 const std::optional<std::string>& recording_session_id,
                                                                 const ChunkSentCallback& sent,
                                                                 std::stop_token stop = {});

}  // namespace vantrel::backend
