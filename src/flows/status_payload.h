#pragma once
// The reply of the recording commands and of get_status.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/api_result.h"

namespace vantrel::flows {

// Why a stop failed, in the reply to stop_record.
struct StopError {
    std::string kind;  // "broken_wav" or "other"
    std::string message;
    std::optional<std::string> broken_path;  // "broken_wav" only
    friend bool operator==(const StopError&, const StopError&) = default;
};

struct StatusPayload {
    bool is_recording = false;
    bool is_paused = false;
    bool is_system_audio_recording = false;
    bool system_audio_available = false;
    bool system_audio_permission = false;
    bool online = false;
    std::uint64_t queue_len = 0;
    std::uint64_t pending_queue_count = 0;  // pending or failed
    std::optional<backend::ApiResult> last_result;
    std::optional<StopError> stop_error;
    std::optional<std::uint64_t> recording_started_at_ms;
    std::optional<std::uint64_t> recording_duration_secs;  // pauses excluded
    friend bool operator==(const StatusPayload&, const StatusPayload&) = default;
};

// Keys in declaration order; `last_result` always (null when absent), the
// last three only when present.
nlohmann::ordered_json to_json(const StopError& error);
nlohmann::ordered_json to_json(const StatusPayload& payload);

}  // namespace vantrel::flows
