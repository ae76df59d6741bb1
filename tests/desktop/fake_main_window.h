#pragma once
// Stand-ins for the tests of the tray and the shortcuts: a main window that
// records what was done to it, and an event sink that records the events.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/event_sink.h"
#include "desktop/main_window_operations.h"

namespace vantrel::testing {

class FakeMainWindow final : public desktop::MainWindowOperations {
public:
    // What happened, in order: "show", "hide", "compact", "quit 0".
    std::vector<std::string> calls;
    std::optional<bool> visible = true;  // none: no main window
    bool in_front = false;

    void show_main_window() override {
        calls.push_back("show");
        if (visible) visible = true;
    }
    void minimize_to_tray() override {
        calls.push_back("hide");
        if (visible) visible = false;
    }
    void enter_compact_mode() override { calls.push_back("compact"); }
    // As the real window: nothing without one, else hidden when visible,
    // shown when not.
    void toggle_main_window() override {
        if (!visible) return;
        if (*visible) minimize_to_tray();
        else show_main_window();
    }
    bool main_window_in_front() override { return in_front; }
    void quit_process(int exit_code) override { calls.push_back("quit " + std::to_string(exit_code)); }
};

class EventRecorder final : public EventSink {
public:
    EventRecorder() = default;
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload.dump());
    }
    // (name, payload's JSON text) of each event since the last take.
    std::vector<std::pair<std::string, std::string>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace vantrel::testing
