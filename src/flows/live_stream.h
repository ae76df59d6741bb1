#pragma once
// The live stream of a recording with a token: while it runs, the
// microphone's samples also go to the backend as the chunks of a chunked
// upload session of their own, one chunk about every 30 s, brought near
// 16 kHz. A side channel only: the WAV file on disk stays the reference, the
// stop withdraws the live session and the finished recording goes through
// the queue; a slow network loses live chunks, never audio on disk.
//
// Three pieces: the buffer the microphone callbacks push into
// (recording/chunk_buffer.h), the process-wide slot through which they find
// it, and the task "live-stream" that empties the buffer into small WAV
// files ("stream-chunks/stream_000000.wav", ...) and uploads each as the
// next chunk. open_live_stream creates all three; the stop flag of the
// returned handle ends them (take_live_stream raises it).
//
// The task works with its own buffer only: it drains that one, and at its end
// empties the slot only while that buffer is still the one installed (a stop
// and a quick new start must not lose the new recording's samples). Each
// chunk carries the active user token when one is set (the page renews it
// during long meetings), else the token the recording started with. A chunk
// file exists only while it is written and sent: a failed write or a stop
// removes it (on a full disk it would take room from the recording itself).
//
// The task is supervised (app/tasks.h), never run on the command workers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/tasks.h"
#include "backend/api_client.h"
#include "flows/app_state.h"
#include "recording/chunk_buffer.h"
#include "recording/live_stream_handle.h"

namespace vantrel::flows {

inline constexpr const char* kStreamChunksFolder = "stream-chunks";

// How often the task cuts a chunk, how often it checks the buffer's high
// watermark, how often it looks at the stop flag while it waits, and the
// clock it goes by.
struct LiveStreamTiming {
    std::chrono::milliseconds tick{30'000};
    std::chrono::milliseconds watermark{2'000};
    std::chrono::milliseconds stop_poll{100};
    app::TaskClock* clock = &app::steady_task_clock();
};

// What the task owns: copies of all it needs.
struct LiveStreamTask {
    backend::ChunkedUploader uploader;
    std::string token;  // the recording's, used when no active user token is set
    std::string upload_session_id;
    std::optional<std::string> recording_session_id;
    std::filesystem::path folder;  // "stream-chunks" in the audio folder
    std::shared_ptr<recording::ChunkBuffer> buffer;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<std::atomic<std::uint32_t>> chunks_uploaded;
    LiveStreamTiming timing;
};

// Opens the live session with `token` (nothing for an empty token or a
// refused start, with the line that says why), installs a new buffer and
// starts the task. `timing` is the product's unless a test sets another.
std::optional<recording::LiveStream> open_live_stream(AppState& state, const std::string& token,
                                                      LiveStreamTiming timing = {});

// The task's body: a chunk at every tick (or early, above the watermark),
// until the stop flag or `stop`; then the final drain and the slot emptied.
void run_live_stream(LiveStreamTask& task, std::stop_token stop);

// One chunk numbered `index`: true when one was sent, false when there was
// nothing to send (or the stop came first, with `check_stop`), else the
// failure's text.
std::expected<bool, std::string> upload_live_chunk(LiveStreamTask& task, std::uint32_t index, bool check_stop,
                                                   std::stop_token stop);

// "stream_{index, 6 digits at least}.wav" in `folder`.
std::filesystem::path live_chunk_path(const std::filesystem::path& folder, std::uint32_t index);

}  // namespace vantrel::flows
