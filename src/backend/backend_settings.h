#pragma once
// The backend's fixed settings: where it is, who we say we are, how long we wait.

#include <chrono>
#include <string_view>

#include "platform/http_client.h"

namespace vantrel::backend {

// The backend's origin when VANTREL_API_BASE_URL does not name another one.
inline constexpr std::string_view kBuiltInBackendOrigin = "https://api.vantrel.app";
inline constexpr const char* kBaseUrlVariable = "VANTREL_API_BASE_URL";

// The application version the backend is told.
inline constexpr std::string_view kAppVersion = VANTREL_VERSION;
inline constexpr std::string_view kDeviceType = "desktop";
inline constexpr std::string_view kOsName = "Linux";

// The shared HTTP client's defaults.
inline constexpr std::string_view kDefaultUserAgent = "Vantrel/1.0";
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kOverallTimeout{1800};

// The recording-session calls (start, stop, pause, resume, heartbeat): none
// is on a recording's critical path, and a start must not wait on a
// swallowed request for the shared client's half hour.
inline constexpr std::chrono::seconds kSessionCallTimeout{15};
// The token refresh.
inline constexpr std::chrono::seconds kRefreshTimeout{15};
// How often a running recording's session is kept alive.
inline constexpr std::chrono::seconds kHeartbeatInterval{30};

// The connectivity probe: a public endpoint that answers 204 to
// "/generate_204", unless VANTREL_PROBE_URL names another one.
inline constexpr std::string_view kBuiltInProbeUrl = "https://www.gstatic.com/generate_204";
inline constexpr const char* kProbeUrlVariable = "VANTREL_PROBE_URL";
inline constexpr std::chrono::seconds kProbeTimeout{4};

// The settings the process's one HTTP client is built with.
inline platform::HttpClientSettings shared_http_settings() {
    platform::HttpClientSettings settings;
    settings.user_agent = std::string(kDefaultUserAgent);
    settings.connect_timeout = kConnectTimeout;
    settings.overall_timeout = kOverallTimeout;
    return settings;
}

}  // namespace vantrel::backend
