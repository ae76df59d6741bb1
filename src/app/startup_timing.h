#pragma once
// Start-up timing: named marks with the whole milliseconds elapsed since the
// process started (T0), to diagnose slow starts. The native side marks fixed
// points of the start-up; the page adds its own through `startup_mark` and
// reads them all back through `get_startup_profile`. Every mark is printed
// to the standard error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::app {

struct StartupMark {
    std::string label;
    std::uint64_t elapsed_ms = 0;
    friend bool operator==(const StartupMark&, const StartupMark&) = default;
};

struct StartupProfile {
    std::vector<StartupMark> marks;  // in the order they were taken
    bool initialized = false;        // T0 is set
};

// {"marks": [{"label": text, "elapsed_ms": integer}, ...], "initialized": boolean}
nlohmann::ordered_json to_json(const StartupProfile& profile);

class StartupTimeline {
public:
    using Clock = std::chrono::steady_clock;
    using Print = std::function<void(std::string_view line)>;

    // `print` receives the "[STARTUP]" lines (the standard error by default).
    explicit StartupTimeline(Print print = {});

    // Sets T0 once; later calls change and print nothing.
    void init(Clock::time_point now = Clock::now());
    // Records `label` with the time since T0; before T0 only says it skipped.
    void mark(std::string_view label, Clock::time_point now = Clock::now());
    StartupProfile profile() const;

private:
    Print print_;
    mutable std::mutex origin_mutex_;
    std::optional<Clock::time_point> origin_;
    mutable std::mutex marks_mutex_;
    std::vector<StartupMark> marks_;
};

// The process's timeline.
StartupTimeline& process_startup_timeline();
void startup_init();
void startup_mark(std::string_view label);
StartupProfile get_startup_profile();

}  // namespace vantrel::app
