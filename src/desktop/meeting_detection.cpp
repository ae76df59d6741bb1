/*
 * Decides from running programs, their socket counts and browser window titles whether a meeting
 * is going on. A LiveDesktopView takes one snapshot of the processes, and the free functions query
 * it through DesktopView: native applications first, then browsers, and last, for the call state,
 * programs that are merely running. DesktopMeetingApps builds a new view for each call, so one
 * answer rests on one process list and nothing is cached between calls.
 */
#include "desktop/meeting_detection.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "app/console.h"
#include "app/text_case.h"
#include "desktop/meeting_app_table.h"
#include "platform/window_titles.h"

namespace vantrel::desktop {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first process name that contains one of `patterns`.
bool any_process_matches(const std::vector<std::string>& names, const std::vector<std::string_view>& patterns) {
    // Gives only yes or no, not the name that matched. An empty pattern list, such as WhatsApp's,
    // never matches.
    return std::ranges::any_of(names, [&](const std::string& name) {
        return std::ranges::any_of(patterns, [&](std::string_view pattern) { return contains(name, pattern); });
    });
}

// The largest TCP and the largest UDP count among `count_names`.
ConnectionCount combined_count(DesktopView& desktop, const std::vector<std::string_view>& count_names) {
    ConnectionCount combined;
    for (std::string_view name : count_names) {
        const ConnectionCount count = desktop.count_app_connections(name);
        // The maxima are taken separately and may come from different programs: TCP 5, UDP 0 and
        // TCP 2, UDP 1 combine to TCP 5, UDP 1.
        combined.tcp = std::max(combined.tcp, count.tcp);
        combined.udp = std::max(combined.udp, count.udp);
    }
    return combined;
}

void print_count_line(const MeetingAppRow& row, ConnectionCount count) {
    switch (row.line) {
        case CountLine::None: return;
        case CountLine::TcpAndUdp:
            app::print_out(fmt::format("[DETECTION-WIN] {}: TCP={}, UDP={}", row.line_label, count.tcp, count.udp));
            return;
        case CountLine::UdpOnly:
            app::print_out(fmt::format("[DETECTION-WIN] {}: UDP={}", row.line_label, count.udp));
            return;
    }
}

bool in_call(const MeetingAppRow& row, ConnectionCount count) {
    // With a threshold of 4, TCP 3 and UDP 0 is no call, while TCP 4 or UDP 1 is. Without a
    // threshold TCP is ignored.
    return count.udp > 0 || (row.tcp_threshold && count.tcp >= *row.tcp_threshold);
}

// The programs whose window titles name a web meeting.
std::unordered_set<std::string> title_programs() {
    std::unordered_set<std::string> names;
    for (const BrowserRow& row : browser_table()) {
        if (!row.titles_read) continue;
        for (std::string_view name : row.count_names) names.emplace(name);
    }
    return names;
}

}  // namespace

LiveDesktopView::LiveDesktopView(const std::filesystem::path& proc_root)
    : snapshot_(platform::ProcessSnapshot::take(proc_root)) {
    names_.reserve(snapshot_.processes().size());
    // Built in snapshot order, one name per process, because pids_named uses the same index for
    // both lists.
    for (const auto& process : snapshot_.processes()) names_.push_back(app::unicode_lowercase(process.program_name));
}

std::vector<pid_t> LiveDesktopView::pids_named(std::string_view lowercase_name) const {
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == lowercase_name) pids.push_back(snapshot_.processes()[i].pid);
    }
    return pids;
}

ConnectionCount LiveDesktopView::count_app_connections(std::string_view name) {
    // Lowered like the stored names, so the whole-name comparison ignores case.
    const std::vector<pid_t> pids = pids_named(app::unicode_lowercase(name));
    return snapshot_.count_connections(pids);
}

std::vector<std::string> LiveDesktopView::browser_window_titles() {
    std::unordered_set<pid_t> browser_pids;
    for (const std::string& name : title_programs()) {
        for (pid_t pid : pids_named(name)) browser_pids.insert(pid);
    }
    std::vector<std::string> titles;
    // With no such browser running, the window list isn't requested at all.
    if (browser_pids.empty()) return titles;
    auto windows = platform::list_window_titles();
    // A failed listing gives no titles instead of an error, and the meeting then keeps its generic
    // name.
    if (!windows) return titles;
    for (auto& window : *windows) {
        // A pid of 0 can't be tied to a browser, so such windows are skipped.
        if (window.pid != 0 && browser_pids.contains(window.pid)) titles.push_back(std::move(window.title));
    }
    return titles;
}

std::optional<std::string> platform_from_window_title(std::string_view title) {
    const std::string lowered = app::unicode_lowercase(title);
    // The first row in table order wins, even if the title would fit a later one too. "Zoom
    // Meeting" is lowered and found by its phrase, without the host.
    for (const WebPlatformRow& row : web_platform_table()) {
        if (contains(lowered, row.host) || contains(lowered, row.phrase)) return std::string(row.platform_name);
    }
    return std::nullopt;
}

std::optional<std::string> detect_browser_meeting(DesktopView& desktop) {
    for (const std::string& title : desktop.browser_window_titles()) {
        if (auto platform = platform_from_window_title(title)) return platform;
    }
    return std::nullopt;
}

std::optional<MeetingFound> detect_meeting_app(DesktopView& desktop) {
    const std::vector<std::string>& names = desktop.process_names();
    if (names.empty()) return std::nullopt;

    for (const MeetingAppRow& row : meeting_app_table()) {
        // This cheap name test comes first, so sockets are counted only for applications that run.
        if (!any_process_matches(names, row.patterns)) continue;
        const ConnectionCount count = combined_count(desktop, row.count_names);
        print_count_line(row, count);
        // A program that runs without enough connections doesn't end the search; later rows and
        // the browsers still get their chance.
        if (in_call(row, count)) return MeetingFound{std::string(row.display_name), false};
    }
    for (const BrowserRow& row : browser_table()) {
        if (!any_process_matches(names, {row.pattern})) continue;
        ConnectionCount combined;
        // Combines the counts as combined_count does, but prints a line for each program name on
        // the way.
        for (std::string_view name : row.count_names) {
            const ConnectionCount count = desktop.count_app_connections(name);
            app::print_out(
                fmt::format("[DETECTION-WIN] {} ({}): TCP={}, UDP={}", row.display_name, name, count.tcp, count.udp));
            combined.tcp = std::max(combined.tcp, count.tcp);
            combined.udp = std::max(combined.udp, count.udp);
        }
        // A browser needs at least 3 UDP endpoints, where one is enough for a native application.
        // TCP is printed but plays no part in the decision.
        if (combined.udp <= kBrowserUdpAbove) continue;
        std::optional<std::string> platform;
        if (row.titles_read) platform = detect_browser_meeting(desktop);
        // When no title names a service, the result is for example "Réunion web (Chrome)".
        return MeetingFound{platform ? std::move(*platform) : fmt::format("Réunion web ({})", row.display_name), true};
    }
    return std::nullopt;
}

std::optional<std::string> get_active_video_app(DesktopView& desktop) {
    const std::vector<std::string>& names = desktop.process_names();
    // Looks at names alone and counts no sockets, so a hit means only that the program runs.
    for (const VideoAppRow& row : video_app_table()) {
        if (any_process_matches(names, row.patterns)) return std::string(row.display_name);
    }
    return std::nullopt;
}

nlohmann::ordered_json to_json(const ActiveCallState& state) {
    // The ordered type keeps the keys in the order they are inserted here.
    nlohmann::ordered_json json;
    json["app_name"] = state.app_name;
    json["is_call_active"] = state.is_call_active;
    json["source"] = state.source;
    return json;
}

std::optional<ActiveCallState> get_active_call_state(DesktopView& desktop) {
    // Tried first, so an application that merely runs can't hide a call found in another one.
    if (auto found = detect_meeting_app(desktop)) {
        return ActiveCallState{std::move(found->app_name), true, found->from_browser ? "browser_url" : "network"};
    }
    if (auto running = get_active_video_app(desktop))
        return ActiveCallState{std::move(*running), false, "process_only"};
    return std::nullopt;
}

std::optional<std::string> DesktopMeetingApps::detect_meeting_app() {
    LiveDesktopView desktop(proc_root_);
    // The qualified name picks the free function; unqualified, it would find this member of the
    // same name.
    auto found = desktop::detect_meeting_app(desktop);
    if (!found) return std::nullopt;
    // Only the name is passed on; whether it came from a browser is dropped.
    return std::move(found->app_name);
}

std::optional<std::string> DesktopMeetingApps::get_active_video_app() {
    LiveDesktopView desktop(proc_root_);
    return desktop::get_active_video_app(desktop);
}

std::optional<ActiveCallState> DesktopMeetingApps::get_active_call_state() {
    LiveDesktopView desktop(proc_root_);
    return desktop::get_active_call_state(desktop);
}

}  // namespace vantrel::desktop
