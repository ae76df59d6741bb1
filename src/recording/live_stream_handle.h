#pragma once
// The handle the application state keeps for a running live stream. The live
// task owns copies of what it needs and is never joined: raising the stop
// flag is the only way to end it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::recording {

struct LiveStream {
    std::string upload_session_id;                    // the backend's id of the live upload session
    std::string idempotency_key;                      // text form of a fresh version-4 UUID
    std::optional<std::string> recording_session_id;  // the recording session at opening time
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    // Chunk number reached after the live task's last successful upload.
    std::shared_ptr<std::atomic<std::uint32_t>> chunks_uploaded = std::make_shared<std::atomic<std::uint32_t>>(0);
};

}  // namespace vantrel::recording
