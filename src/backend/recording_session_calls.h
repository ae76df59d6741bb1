#pragma once
// The backend's recording session: the calls that open it, keep it alive,
// pause, resume and close it, and the trade of an expiring access token for
// a new one.
//
// None of them is on a recording's critical path: every caller goes on when a
// call fails and only logs the failure. Each call is one request, never
// retried, with a time-out of its own (kSessionCallTimeout, kRefreshTimeout)
// and a stop token that ends it early at shutdown. The token is never
// printed.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/api_client.h"

namespace vantrel::backend {

// The start call's reply; keys other than these are ignored.
struct RecordingStartResponse {
    std::string message;  // required
    std::optional<std::string> session_id;
    std::optional<std::string> device_type;
    std::optional<std::string> timestamp;
    bool operator==(const RecordingStartResponse&) const = default;
};

// Reads a start reply; a key given twice, a missing or non-text `message`
// are errors.
std::expected<RecordingStartResponse, std::string> parse_recording_start_response(std::string_view body);

// POST {base}/api/recordings/start with the device's identity and the title
// ("" when none) as a compact JSON body.
std::expected<RecordingStartResponse, ApiError> notify_recording_start(const ApiClient& api, std::string_view token,
                                                                       const std::optional<std::string>& title,
                                                                       std::stop_token cancel = {});

// POST {base}/api/recordings/stop. Without a token nothing is sent
// (MissingToken); any HTTP answer counts as delivered.
std::expected<void, ApiError> notify_recording_stop(const ApiClient& api, const std::optional<std::string>& token,
                                                    const std::optional<std::string>& recording_session_id,
                                                    std::stop_token cancel = {});

// POST {base}/api/recordings/{action}, the action being "pause" or "resume".
std::expected<void, ApiError> post_recording_event(const ApiClient& api, std::string_view token,
                                                   std::string_view recording_session_id, std::string_view action,
                                                   std::stop_token cancel = {});

// POST {base}/api/recordings/heartbeat; a 401 raises the session-expired
// notice (once per recording).
std::expected<void, ApiError> send_heartbeat(const ApiClient& api, std::string_view token,
                                             std::string_view recording_session_id, std::stop_token cancel = {});

// What the heartbeat and the pause and resume notices are sent for: the
// running recording's session and the token to send with it.
struct SessionTarget {
    std::string recording_session_id;
    std::string token;
};
// Nothing while no recording with a backend session and a token runs.
using SessionTargetSource = std::function<std::optional<SessionTarget>()>;

// The body of the task of a pause or resume command: one notice when there
// is a target, nothing (and no line) otherwise.
void notify_pause_resume(const ApiClient& api, const std::optional<SessionTarget>& target, std::string_view action,
                         std::stop_token cancel = {});

// The heartbeat task's body: a tick every `interval` (the first at once,
// missed ticks skipped), one heartbeat per tick while `current` names a
// target, each awaited before the next tick. Returns when stop is requested.
void run_heartbeat(const ApiClient& api, const SessionTargetSource& current,
                   std::chrono::steady_clock::duration interval, std::stop_token stop);

// POST {base}/auth/refresh-token: the new token, or nothing when the backend
// answered 401 (the session is over). Prints nothing, stores nothing.
std::expected<std::optional<std::string>, ApiError> refresh_access_token(const ApiClient& api, std::string_view token,
                                                                         std::stop_token cancel = {});

}  // namespace vantrel::backend
