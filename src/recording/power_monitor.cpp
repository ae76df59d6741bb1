/*
 * Compares the suspended time from one tick to the next and announces a wake when the machine
 * slept long enough in between. run_power_monitor() keeps the previous reading to itself and calls
 * announce_wake(), which stores the time of the wake, emits the event and notifies the user if a
 * recording was running. Only last_wake_ms is shared outside the task, as an atomic that
 * get_last_wake_ms() reads without a lock.
 */
#include "recording/power_monitor.h"

#include <atomic>

#include <fmt/format.h>

#include "app/console.h"
#include "app/event_sink.h"
#include "platform/suspend_clock.h"
#include "recording/recording_events.h"
#include "recording/recording_watchers.h"

namespace vantrel::recording {
namespace {

std::atomic<std::int64_t> last_wake_ms{0};

void announce_wake(const PowerMonitorWorld& world, std::uint64_t sleep_secs) {
    const bool was_recording = world.is_recording && world.is_recording();
    app::print_err(fmt::format("[POWER-MONITOR] 🌙 Wake détecté après ~{}s de sleep (was_recording={})", sleep_secs,
                               was_recording));
    // Stored before the event goes out, so whoever reacts to the event by asking for the last wake
    // finds this one.
    last_wake_ms.store(world.utc_now_ms(), std::memory_order_relaxed);
    emit_event("system-did-wake", to_json(WakeEvent{sleep_secs, was_recording, rfc3339_utc_now()}));
    if (was_recording && world.notifier)
        world.notifier->notify(
            "Vantrel — Enregistrement après veille",
            fmt::format("L'app a repris après ~{}s de veille. Vérifie l'audio capté pendant cette période.",
                        sleep_secs));
}

}  // namespace

nlohmann::ordered_json to_json(const WakeEvent& event) {
    nlohmann::ordered_json json;
    json["sleep_duration_secs"] = event.sleep_duration_secs;
    json["was_recording"] = event.was_recording;
    json["timestamp"] = event.timestamp;
    return json;
}

PowerMonitorWorld::PowerMonitorWorld()
    : suspended_time(platform::time_spent_suspended), utc_now_ms(recording::utc_now_ms) {}

void run_power_monitor(const PowerMonitorWorld& world, std::stop_token stop) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    app::Interval ticks(world.period, app::Interval::FirstTick::Immediate, *world.clock);
    // The first tick comes at once and only sets the reading to compare with, so sleep from before
    // the task started is not announced.
    if (!ticks.wait(stop)) return;
    auto suspended_before = world.suspended_time();
    while (ticks.wait(stop)) {
        const auto suspended_now = world.suspended_time();
        const auto slept = suspended_now > suspended_before ? suspended_now - suspended_before
                                                            : std::chrono::nanoseconds::zero();
        // Moves on even when no wake is announced, so several short sleeps never add up to one.
        suspended_before = suspended_now;
        // Each answer comes from two clock reads a few microseconds apart, so
        // a sleep of 120 s may read 119.999996 s: it counts in the nearest
        // whole seconds, not the ones below.
        const std::int64_t slept_secs = std::chrono::round<seconds>(slept).count();
        // With the 5 s period, 30 s slept gives 35, which is not above the limit, while 31 s gives
        // 36 and is a wake.
        const std::int64_t gap_secs = duration_cast<seconds>(world.period).count() + slept_secs;
        if (gap_secs <= kWakeGapSecs) continue;
        announce_wake(world, static_cast<std::uint64_t>(slept_secs));
    }
}

void start_power_monitor(PowerMonitorWorld world) {
    // The task owns a copy of the world, but clock is a plain pointer and must outlive the task.
    app::spawn_named_task("power-wake-monitor", [world](std::stop_token stop) { run_power_monitor(world, stop); });
}

std::int64_t get_last_wake_ms() { return last_wake_ms.load(std::memory_order_relaxed); }

}  // namespace vantrel::recording
