#pragma once
// A recording's pause state and its active (unpaused) time.
//
// It has a lock of its own, held only for the few instructions of a change
// or a reading, never across I/O: a pause or a resume never waits for a
// start (which holds the recorder's lock while the microphone opens) or a
// stop (which holds it through the merge). The paused flag itself is shared
// with the capture threads, which read it without any lock.
//
// Pausing and resuming do nothing while no recording runs (the recording
// flag is down), so a pause that comes during a stop changes nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantrel::recording {

class PauseClock {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    PauseClock(Now now, std::shared_ptr<const std::atomic<bool>> recording, std::shared_ptr<std::atomic<bool>> paused);

    // A recording begins: not paused, no active time yet, a stretch opens
    // now. Called before the recording flag goes up, so that a pause made
    // as soon as it is up is kept.
    void begin();
    // Back to idle: not paused, nothing counted.
    void clear();
    // The captures are over: no longer paused, the time counted is kept.
    void end_pause();

    // True when it paused (or resumed); false when nothing ran, or the
    // recording already was in that state.
    bool pause();
    bool resume();

    // Whole seconds recorded outside pauses (each closed stretch truncated).
    std::uint64_t active_secs() const;

private:
    Now now_;
    std::shared_ptr<const std::atomic<bool>> recording_;
    std::shared_ptr<std::atomic<bool>> paused_;
    mutable std::mutex mutex_;
    std::uint64_t closed_secs_ = 0;
    std::optional<std::chrono::steady_clock::time_point> stretch_started_at_;
};

}  // namespace vantrel::recording
