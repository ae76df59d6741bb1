#include "backend/chunk_sequence.h"

#include <memory>
#include <utility>

#include "app/tasks.h"
#include "backend/chunked_protocol.h"

namespace vantrel::backend {
namespace {

using Preparation = std::expected<PreparedChunk, ChunkedUploadError>;

// One chunk file opened and hashed on a thread of its own.
class PreparedAhead {
public:
    explicit PreparedAhead(ChunkState chunk)
        : result_(std::make_shared<std::optional<Preparation>>()),
          thread_("chunk-hash", [chunk = std::move(chunk), result = result_](std::stop_token) {
              result->emplace(prepare_chunk(chunk));
          }) {}

    // Waits for the thread. Nothing when the file could not be prepared:
    // the attempt then opens it itself and fails as it would have.
    std::optional<PreparedChunk> take() {
        if (!thread_.join() || !*result_ || !**result_) return std::nullopt;
        return std::move(***result_);
    }

private:
    std::shared_ptr<std::optional<Preparation>> result_;
    app::SupervisedThread thread_;  // last: joined before the result goes
};

}  // namespace

std::expected<void, ChunkSequenceFailure> upload_chunks_in_order(const ChunkedUploader& uploader,
                                                                 std::string_view token, std::string_view session_id,
                                                                 std::vector<ChunkState>& chunks,
                                                                 const std::optional<std::string>& recording_session_id,
                                                                 const ChunkSentCallback& sent, std::stop_token stop) {
    std::optional<PreparedAhead> ahead;
    for (std::size_t position = 0; position < chunks.size(); ++position) {
        std::optional<PreparedChunk> prepared;
        if (ahead) prepared = ahead->take();
        ahead.reset();
        if (position + 1 < chunks.size() && !chunks[position + 1].uploaded) ahead.emplace(chunks[position + 1]);

        ChunkState chunk = chunks[position];
        auto result = upload_chunk(uploader, token, session_id, chunk, recording_session_id, stop, std::move(prepared));
        if (!result) return std::unexpected(ChunkSequenceFailure{position, std::move(result.error())});
        chunks[position] = std::move(chunk);
        sent(position);
    }
    return {};
}

}  // namespace vantrel::backend
