/*
 * Window calls act on FakeWindow records kept by label: queries read a record, and most changes go
 * through change(), which logs the call and then alters the record. Tests preset state and
 * failures in the public fields and read the results from the same place. Steps given to
 * run_after() run only inside advance(), the one place where the clock moves. The preferences and
 * the event log work the same way, as plain memory the test can inspect. Nothing here locks, so
 * the code under test and the test must share one thread.
 */
#pragma once
// A recording stand-in for the program's windows: each window is a few
// numbers, every change is logged as one line ("set_position main 10 20"),
// timed steps wait on a clock the test moves forward, and the events and
// preferences the window code uses are kept in memory.

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/event_sink.h"
#include "desktop/floating_pill.h"
#include "desktop/window_operations.h"

namespace vantrel::testing {

struct FakeWindow {
    double scale = 1.0;
    desktop::PhysicalSize inner;
    // The frame adds this much to the inner size (0 for the pill).
    std::uint32_t frame = 0;
    // This is the corner of the outer frame, as outer_position() returns it unchanged.
    desktop::PhysicalPosition position;
    bool visible = false;
    bool decorated = true;
    bool on_top = false;
    bool resizable = true;
    std::optional<desktop::MonitorArea> monitor;  // the monitor it is on
    // Each of these flags makes the matching query fail while the window still exists, so a test
    // can tell an unreadable value from a missing window.
    bool scale_unreadable = false;
    bool size_unreadable = false;
    bool visibility_unreadable = false;

    // The frame is added once to each dimension, not once per side: an inner size of 800 by 600
    // with a frame of 10 gives 810 by 610.
    desktop::PhysicalSize outer() const { return {inner.width + frame, inner.height + frame}; }
};

class FakeWindows final : public desktop::WindowOperations {
public:
    // The transparent comparator lets the lookups below take a string_view without building a
    // string first.
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::vector<desktop::MonitorArea> monitor_list;
    std::optional<desktop::MonitorArea> primary;
    std::vector<std::string> calls;
    // When set, start_dragging() fails with this text and logs nothing, unlike create_failure,
    // where the attempt is logged before it fails.
    std::optional<std::string> drag_failure;
    std::optional<std::string> create_failure;
    // What a newly created pill is placed on.
    std::optional<desktop::MonitorArea> pill_monitor;

    // Both shortcuts throw std::out_of_range when the window does not exist. The reference stays
    // good until that window is closed.
    FakeWindow& main() { return windows.at("main"); }
    FakeWindow& pill() { return windows.at("floating"); }

    // Moves the clock and runs the steps that fall due, in order.
    void advance(std::chrono::milliseconds duration) {
        // The end is fixed before any step runs, and a step may plan further ones. If a step due
        // at 10 ms plans another 10 ms later, advance(30ms) runs them at 10 and 20 ms and leaves
        // the clock at 30 ms.
        const auto end = now_ + duration;
        while (!steps_.empty() && steps_.begin()->first <= end) {
            auto step = steps_.begin();
            // The clock stands at the step's own due time while it runs, so now() and any delay it
            // asks for count from that moment and not from the end.
            now_ = step->first;
            auto run = std::move(step->second);
            // The step leaves the queue before it runs, so steps_pending() called from within it
            // reports only the steps still to come.
            steps_.erase(step);
            run();
        }
        now_ = end;
    }
    bool steps_pending() const { return !steps_.empty(); }
    // The match is on the start of the logged line: "set_position main" counts moves of the main
    // window to any place, and "set_" counts all the setters.
    std::size_t count_calls(std::string_view prefix) const {
        std::size_t count = 0;
        for (const auto& call : calls) count += call.starts_with(prefix) ? 1 : 0;
        return count;
    }

    bool exists(std::string_view label) override { return windows.contains(label); }
    desktop::WindowResult<double> scale_factor(std::string_view label) override {
        auto* window = find(label);
        if (!window || window->scale_unreadable) return std::unexpected(std::string("no scale"));
        return window->scale;
    }
    desktop::WindowResult<desktop::PhysicalSize> inner_size(std::string_view label) override {
        auto* window = find(label);
        if (!window || window->size_unreadable) return std::unexpected(std::string("no size"));
        return window->inner;
    }
    // The outer size derives from the inner one, so the same flag makes both unreadable.
    desktop::WindowResult<desktop::PhysicalSize> outer_size(std::string_view label) override {
        auto* window = find(label);
        if (!window || window->size_unreadable) return std::unexpected(std::string("no size"));
        return window->outer();
    }
    desktop::WindowResult<desktop::PhysicalPosition> outer_position(std::string_view label) override {
        auto* window = find(label);
        if (!window) return std::unexpected(std::string("no window"));
        return window->position;
    }
    desktop::WindowResult<bool> is_visible(std::string_view label) override {
        auto* window = find(label);
        if (!window) return std::unexpected(std::string("no window"));
        if (window->visibility_unreadable) return std::unexpected(std::string("no visibility"));
        return window->visible;
    }
    // Any visible window counts as in front, because neither focus nor stacking order is tracked.
    // A missing window gives false, and visibility_unreadable has no effect here.
    bool is_in_front(std::string_view label) override {
        auto* window = find(label);
        return window && window->visible;
    }
    desktop::WindowResult<std::vector<desktop::MonitorArea>> monitors() override { return monitor_list; }
    // The monitor is whatever the test stored. Moving the window with set_position() does not work
    // it out again, so a test that crosses monitors must set it too.
    desktop::WindowResult<std::optional<desktop::MonitorArea>> current_monitor(std::string_view label) override {
        auto* window = find(label);
        if (!window) return std::unexpected(std::string("no window"));
        return window->monitor;
    }
    desktop::WindowResult<std::optional<desktop::MonitorArea>> primary_monitor() override { return primary; }

    // The log keeps the logical size while the record gets physical pixels. At a scale of 1.25, 72
    // by 54 becomes 90 by 68, since lround takes 67.5 away from zero. Changing the scale
    // afterwards leaves the stored size alone.
    desktop::WindowResult<void> set_logical_size(std::string_view label, desktop::LogicalSize size) override {
        return change(label, fmt::format("set_logical_size {} {} {}", label, size.width, size.height),
                      [size](FakeWindow& window) {
                          window.inner = {static_cast<std::uint32_t>(std::lround(size.width * window.scale)),
                                          static_cast<std::uint32_t>(std::lround(size.height * window.scale))};
                      });
    }
    desktop::WindowResult<void> set_position(std::string_view label, desktop::PhysicalPosition position) override {
        return change(label, fmt::format("set_position {} {} {}", label, position.x, position.y),
                      [position](FakeWindow& window) { window.position = position; });
    }
    desktop::WindowResult<void> show(std::string_view label) override {
        return change(label, fmt::format("show {}", label), [](FakeWindow& window) { window.visible = true; });
    }
    desktop::WindowResult<void> hide(std::string_view label) override {
        return change(label, fmt::format("hide {}", label), [](FakeWindow& window) { window.visible = false; });
    }
    // This and the next three calls change no state; they leave a log line, and still fail when
    // the window is missing.
    desktop::WindowResult<void> focus(std::string_view label) override {
        return change(label, fmt::format("focus {}", label), [](FakeWindow&) {});
    }
    desktop::WindowResult<void> unminimize(std::string_view label) override {
        return change(label, fmt::format("unminimize {}", label), [](FakeWindow&) {});
    }
    desktop::WindowResult<void> unmaximize(std::string_view label) override {
        return change(label, fmt::format("unmaximize {}", label), [](FakeWindow&) {});
    }
    desktop::WindowResult<void> leave_fullscreen(std::string_view label) override {
        return change(label, fmt::format("leave_fullscreen {}", label), [](FakeWindow&) {});
    }
    desktop::WindowResult<void> set_decorations(std::string_view label, bool decorated) override {
        return change(label, fmt::format("set_decorations {} {}", label, decorated),
                      [decorated](FakeWindow& window) { window.decorated = decorated; });
    }
    desktop::WindowResult<void> set_always_on_top(std::string_view label, bool on_top) override {
        return change(label, fmt::format("set_always_on_top {} {}", label, on_top),
                      [on_top](FakeWindow& window) { window.on_top = on_top; });
    }
    desktop::WindowResult<void> set_resizable(std::string_view label, bool resizable) override {
        return change(label, fmt::format("set_resizable {} {}", label, resizable),
                      [resizable](FakeWindow& window) { window.resizable = resizable; });
    }
    desktop::WindowResult<void> start_dragging(std::string_view label) override {
        if (drag_failure) return std::unexpected(*drag_failure);
        return change(label, fmt::format("start_dragging {}", label), [](FakeWindow&) {});
    }
    desktop::WindowResult<void> create_floating_pill() override {
        calls.push_back("create_floating_pill");
        if (create_failure) return std::unexpected(*create_failure);
        FakeWindow pill;
        // The scale stays at its default of 1.0 and the window stays hidden until show() is
        // called.
        pill.inner = {72, 54};
        pill.on_top = true;
        pill.resizable = false;
        pill.decorated = false;
        pill.monitor = pill_monitor;
        // An existing pill is replaced in full, so its position, scale and flags are lost.
        windows.insert_or_assign("floating", pill);
        return {};
    }
    // The attempt is logged even when there is no such window to close.
    desktop::WindowResult<void> close(std::string_view label) override {
        calls.push_back(fmt::format("close {}", label));
        auto it = windows.find(label);
        if (it == windows.end()) return std::unexpected(std::string("no window"));
        windows.erase(it);
        return {};
    }
    // The delay counts from the fake clock. A zero delay does not run the step at once: it waits
    // for the next advance(), where even advance(0ms) is enough.
    void run_after(std::chrono::milliseconds delay, std::function<void()> step) override {
        steps_.emplace(now_ + delay, std::move(step));
    }
    std::chrono::steady_clock::time_point now() override { return now_; }

private:
    FakeWindow* find(std::string_view label) {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : &it->second;
    }
    // Logging comes before the lookup, so a call on a missing window shows up in the log as well
    // as returning an error.
    template <typename Change>
    desktop::WindowResult<void> change(std::string_view label, std::string call, Change apply) {
        calls.push_back(std::move(call));
        auto* window = find(label);
        if (!window) return std::unexpected(std::string("no window"));
        apply(*window);
        return {};
    }

    std::chrono::steady_clock::time_point now_{};
    // Steps are ordered by due time, and those due at the same moment keep the order in which they
    // were added.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> steps_;
};

// Preferences kept in memory, with a save that can be made to fail.
struct MemoryPreferences {
    app::DesktopPreferences record = app::default_preferences();
    std::optional<std::string> save_failure;
    int saves = 0;

    // Both functions hold a pointer to this object, so it must outlive them and stay where it is.
    desktop::PreferencesAccess access() {
        return {[this] { return record; },
                [this](const app::DesktopPreferences& preferences) -> std::expected<void, std::string> {
                    // A failed save leaves the record and the counter as they were, so saves
                    // counts only those that succeeded.
                    if (save_failure) return std::unexpected(*save_failure);
                    record = preferences;
                    ++saves;
                    return {};
                }};
    }
};

// What the window logic emitted, in order (single-threaded tests).
class WindowEventLog final : public EventSink {
public:
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& [name, payload] : events) list.push_back(name);
        return list;
    }
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

}  // namespace vantrel::testing
