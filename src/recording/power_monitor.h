#pragma once
// The wake-from-sleep monitor ("power-wake-monitor"): a task of the whole
// process that notices the machine waking from a suspend, tells the page
// ("system-did-wake"), remembers when (get_last_wake_ms) and, when a
// recording was running, warns the user with a native notification: the
// recording went on with a hole in it.
//
// Every 5 s it reads how long the machine has been suspended since boot;
// the gap between two ticks is the period plus what was slept in between,
// and a gap of 36 s or more is a wake (a sleep shorter than about 31 s goes
// unnoticed). Setting the wall clock, forward or back, is not a suspend and
// is never taken for one; neither is a process that was merely held up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "app/tasks.h"
#include "platform/notifications.h"

namespace vantrel::recording {

inline constexpr std::chrono::seconds kWakeCheckPeriod{5};
// A gap between two ticks above this many seconds is a wake.
inline constexpr std::int64_t kWakeGapSecs = 35;

// The payload of "system-did-wake".
struct WakeEvent {
    std::uint64_t sleep_duration_secs = 0;
    bool was_recording = false;
    std::string timestamp;  // RFC 3339, UTC
};
nlohmann::ordered_json to_json(const WakeEvent& event);

struct PowerMonitorWorld {
    app::TaskClock* clock = &app::steady_task_clock();
    std::chrono::steady_clock::duration period = kWakeCheckPeriod;
    // Time spent suspended since boot.
    std::function<std::chrono::nanoseconds()> suspended_time;
    std::function<std::int64_t()> utc_now_ms;
    // Whether the recorder is recording.
    std::function<bool()> is_recording;
    std::shared_ptr<platform::Notifier> notifier;

    // The real clocks; no recording and no notifier until given.
    PowerMonitorWorld();
};

// The task's body: runs until stop is requested.
void run_power_monitor(const PowerMonitorWorld& world, std::stop_token stop);
// Starts it as the named task "power-wake-monitor".
void start_power_monitor(PowerMonitorWorld world);

// UTC milliseconds of the last wake noticed; 0 before the first.
std::int64_t get_last_wake_ms();

}  // namespace vantrel::recording
