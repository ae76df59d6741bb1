#pragma once
// A task clock for timing tests of a periodic task run on the test's own
// thread: time moves only when the task sleeps, straight to the end of the
// sleep, running on the way whatever the test planned for the moments it
// passes (a level that changes, a recording that stops, a file that grows).
// Once the planned run is over every sleep fails as on a stop request, so
// that a task that never ends on its own returns.

#include <chrono>
#include <functional>
#include <map>
#include <stop_token>
#include <utility>

#include "app/tasks.h"

namespace vantrel::testing {

class FakeTaskClock final : public app::TaskClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit FakeTaskClock(std::chrono::milliseconds run_for = std::chrono::hours(1))
        : start_(Clock::time_point() + std::chrono::hours(1000)), now_(start_), end_(start_ + run_for) {}

    Clock::time_point now() override { return now_; }

    bool sleep_until(std::stop_token stop, Clock::time_point deadline) override {
        if (stop.stop_requested()) return false;
        const bool within_run = deadline <= end_;
        const Clock::time_point until = within_run ? deadline : end_;
        while (!planned_.empty() && planned_.begin()->first <= until) {
            auto [at, action] = std::move(*planned_.begin());
            planned_.erase(planned_.begin());
            if (at > now_) now_ = at;
            action();
        }
        if (until > now_) now_ = until;
        return within_run;
    }

    // Runs `action` when the time reaches `since_start` (actions planned for
    // the same moment run in the order they were planned).
    void at(std::chrono::milliseconds since_start, std::function<void()> action) {
        planned_.emplace(start_ + since_start, std::move(action));
    }

    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
    }

private:
    Clock::time_point start_;
    Clock::time_point now_;
    Clock::time_point end_;
    std::multimap<Clock::time_point, std::function<void()>> planned_;
};

}  // namespace vantrel::testing
