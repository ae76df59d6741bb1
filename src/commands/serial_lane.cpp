/*
 * Keeps jobs in order by letting at most one drain job work through the queue at a time.
 */
#include "commands/serial_lane.h"

#include <exception>
#include <source_location>
#include <utility>

#include "app/panic.h"

namespace vantrel::commands {

void SerialLane::run(std::function<void()> job) {
    {
        std::scoped_lock lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        // The drain job clears the flag only under this mutex and with the queue empty, so it
        // still picks this job up.
        if (state_->draining) return;
        state_->draining = true;
    }
    // The drain job shares ownership of the state, so it can finish after the lane is gone.
    runner_.run([state = state_] { drain(*state); });
}

void SerialLane::drain(State& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::scoped_lock lock(state.mutex);
            if (state.jobs.empty()) {
                state.draining = false;
                return;
            }
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A failing job is reported like any panic; the lane goes on.
            app::log_panic(std::current_exception(), std::source_location::current());
        }
    }
}

}  // namespace vantrel::commands
