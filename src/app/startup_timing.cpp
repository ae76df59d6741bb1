/*
 * Keeps one start-up origin and a growing list of marks, each stored as whole milliseconds after
 * that origin. init() has to come before mark(), which otherwise prints a skip line and stores
 * nothing; profile() copies the state out and to_json() shapes that copy. Separate mutexes guard
 * the origin and the marks and are never held together.
 */
#include "app/startup_timing.h"

#include <fmt/format.h>

#include "app/console.h"

namespace vantrel::app {

nlohmann::ordered_json to_json(const StartupProfile& profile) {
    // Made an array explicitly so that a profile without marks gives [] and not null.
    auto marks = nlohmann::ordered_json::array();
    for (const auto& mark : profile.marks) marks.push_back({{"label", mark.label}, {"elapsed_ms", mark.elapsed_ms}});
    return {{"marks", std::move(marks)}, {"initialized", profile.initialized}};
}

StartupTimeline::StartupTimeline(Print print) : print_(std::move(print)) {
    if (!print_) print_ = [](std::string_view line) { print_err(line); };
}

void StartupTimeline::init(Clock::time_point now) {
    std::lock_guard lock(origin_mutex_);
    if (origin_) return;
    origin_ = now;
    print_("[STARTUP] T0 set (process start)");
}

void StartupTimeline::mark(std::string_view label, Clock::time_point now) {
    std::optional<Clock::time_point> origin;
    {
        std::lock_guard lock(origin_mutex_);
        origin = origin_;
    }
    if (!origin) {
        print_(fmt::format("[STARTUP] mark('{}') avant init() — skip", label));
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *origin).count();
    // A `now` before T0 counts as 0; cast directly, -5 would become a huge unsigned number.
    auto elapsed_ms = static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed);
    print_(fmt::format("[STARTUP] {} +{}ms", label, elapsed_ms));
    std::lock_guard lock(marks_mutex_);
    marks_.push_back({std::string(label), elapsed_ms});
}

StartupProfile StartupTimeline::profile() const {
    StartupProfile profile;
    {
        // Marks are copied before the origin is read: a mark is stored only once T0 is set and T0
        // is never cleared, so a copy with marks also says initialized.
        std::lock_guard lock(marks_mutex_);
        profile.marks = marks_;
    }
    std::lock_guard lock(origin_mutex_);
    profile.initialized = origin_.has_value();
    return profile;
}

StartupTimeline& process_startup_timeline() {
    static StartupTimeline timeline;
    return timeline;
}

void startup_init() { process_startup_timeline().init(); }
void startup_mark(std::string_view label) { process_startup_timeline().mark(label); }
StartupProfile get_startup_profile() { return process_startup_timeline().profile(); }

}  // namespace vantrel::app
