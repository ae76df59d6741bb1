#pragma once
// Which meeting application is in a call right now, and which merely runs.
//
// A native application is in a call when its processes hold UDP endpoints
// or enough established TCP connections; a browser when its processes hold
// more than two UDP endpoints, the meeting then being named from the
// browsers' window titles (else "Réunion web (<browser>)"). Every question
// takes a fresh look at the desktop; nothing is kept between calls.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process_sockets.h"
#include "recording/recording_watchers.h"

namespace vantrel::desktop {

using platform::ConnectionCount;

// One look at the desktop, as the detection needs it.
class DesktopView {
public:
    virtual ~DesktopView() = default;
    // The lower-cased program names of the running processes.
    virtual const std::vector<std::string>& process_names() = 0;
    // The sockets of every process whose program is named exactly `name`
    // (case ignored); zero on any failure.
    virtual ConnectionCount count_app_connections(std::string_view name) = 0;
    // The non-empty titles of the windows of the browsers whose titles are
    // read, in the desktop's order; empty when they cannot be read.
    virtual std::vector<std::string> browser_window_titles() = 0;
};

// The real desktop: processes from a /proc tree, titles from the X display.
class LiveDesktopView final : public DesktopView {
public:
    explicit LiveDesktopView(const std::filesystem::path& proc_root = "/proc");
    const std::vector<std::string>& process_names() override { return names_; }
    ConnectionCount count_app_connections(std::string_view name) override;
    std::vector<std::string> browser_window_titles() override;

private:
    std::vector<pid_t> pids_named(std::string_view lowercase_name) const;

    platform::ProcessSnapshot snapshot_;
    std::vector<std::string> names_;  // lower-cased, in the snapshot's order
};

struct MeetingFound {
    std::string app_name;
    bool from_browser = false;  // named by the browser step (a title or the fallback)
    friend bool operator==(const MeetingFound&, const MeetingFound&) = default;
};

// The web meeting service a window title names, if any.
std::optional<std::string> platform_from_window_title(std::string_view title);
// The service named by the first browser window title that names one.
std::optional<std::string> detect_browser_meeting(DesktopView& desktop);
// The meeting application in a call; prints the counts it takes.
std::optional<MeetingFound> detect_meeting_app(DesktopView& desktop);
// The first known video application that runs (no socket is counted).
std::optional<std::string> get_active_video_app(DesktopView& desktop);

struct ActiveCallState {
    std::string app_name;
    bool is_call_active = false;
    std::string source;  // "network", "browser_url" or "process_only"
    friend bool operator==(const ActiveCallState&, const ActiveCallState&) = default;
};
nlohmann::ordered_json to_json(const ActiveCallState& state);

std::optional<ActiveCallState> get_active_call_state(DesktopView& desktop);

// The three questions on the real desktop, each with a fresh look; also
// what the recording's end-of-meeting watcher asks.
class DesktopMeetingApps final : public recording::MeetingAppDetector {
public:
    explicit DesktopMeetingApps(std::filesystem::path proc_root = "/proc") : proc_root_(std::move(proc_root)) {}
    std::optional<std::string> detect_meeting_app() override;
    std::optional<std::string> get_active_video_app();
    std::optional<ActiveCallState> get_active_call_state();

private:
    std::filesystem::path proc_root_;
};

}  // namespace vantrel::desktop
