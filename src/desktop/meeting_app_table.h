#pragma once
// The meeting applications this program knows on Linux, in the order they
// are tried: native applications, then browsers, the web meeting services
// named by a browser's window title, and the wider list of video
// applications that may merely be running.
//
// Process patterns are sought inside lower-cased program names; count
// names are whole program names (case ignored) whose sockets are counted.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

// What the scan prints once a native row's sockets are counted.
enum class CountLine {
    None,
    TcpAndUdp,  // "[DETECTION-WIN] {label}: TCP={}, UDP={}"
    UdpOnly,    // "[DETECTION-WIN] {label}: UDP={}"
};

struct MeetingAppRow {
    std::string_view display_name;
    std::vector<std::string_view> patterns;
    std::vector<std::string_view> count_names;  // the row takes the largest TCP and the largest UDP of them
    // In a call with any UDP endpoint, or with at least this many established
    // TCP connections (none: UDP only).
    std::optional<std::int32_t> tcp_threshold;
    CountLine line = CountLine::None;
    std::string_view line_label;
};

struct BrowserRow {
    std::string_view display_name;
    std::string_view pattern;
    std::vector<std::string_view> count_names;  // largest TCP and largest UDP, as for the native rows
    bool titles_read = true;                    // whether its windows' titles name the meeting
};

struct WebPlatformRow {
    std::string_view platform_name;
    std::string_view host;    // sought in the lower-cased title
    std::string_view phrase;  // sought too, either suffices
};

struct VideoAppRow {
    std::string_view display_name;
    std::vector<std::string_view> patterns;
};

// A browser is in a meeting with more than this many UDP endpoints.
inline constexpr std::int32_t kBrowserUdpAbove = 2;

const std::vector<MeetingAppRow>& meeting_app_table();
const std::vector<BrowserRow>& browser_table();
const std::vector<WebPlatformRow>& web_platform_table();
const std::vector<VideoAppRow>& video_app_table();

}  // namespace vantrel::desktop
