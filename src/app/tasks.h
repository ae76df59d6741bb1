#pragma once
// Every thread of the program starts here, supervised: a fault (an exception)
// in its body is reported through the panic logging and ends that thread
// only. Nothing is detached and nothing outlives its owner unjoined.
//
// - spawn_named_task: a long-lived background task ("background-sync",
//   "power-wake-monitor", the recording watchers). When it dies of a fault a
//   "WATCHDOG" log line names it, after the fault's "PANIC" line. The process
//   owns these threads; stop_all_tasks() stops and joins them at shutdown.
// - SupervisedThread: a thread its owner joins (the capture threads, the
//   worker pool); join() says whether the body died of a fault.
//
// Bodies receive a stop token and must return soon after a stop request;
// they wait with sleep_for() or Interval, which wake up at once on stop.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <thread>

namespace vantrel::app {

using ThreadBody = std::function<void(std::stop_token)>;

class SupervisedThread {
public:
    // Starts `body` on a new thread named `name`. A fault in the body is
    // reported at once; `where` stands for its location when unknown.
    SupervisedThread(std::string name, ThreadBody body, std::source_location where = std::source_location::current());
    SupervisedThread(SupervisedThread&&) noexcept = default;
    SupervisedThread& operator=(SupervisedThread&&) noexcept = default;
    // Requests stop and joins.
    ~SupervisedThread() = default;

    void request_stop() { thread_.request_stop(); }
    std::stop_source stop_source() { return thread_.get_stop_source(); }
    // Waits for the body to end; the fault's text when it died of one.
    // Later calls give the same answer at once.
    std::expected<void, std::string> join();

private:
    struct Outcome {
        std::optional<std::string> fault;
    };
    std::shared_ptr<Outcome> outcome_;
    std::jthread thread_;
};

// Lets the starter of a named task stop it or wait for its end. Dropping the
// handle leaves the task running.
class TaskHandle {
public:
    struct State;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    const std::string& name() const;
    void request_stop() const;
    bool finished() const;
    // Until the body has returned or died of a fault.
    void wait() const;

private:
    std::shared_ptr<State> state_;
};

// Runs `body` as the named task `name` on its own thread. `where` (the
// caller) stands for the location of a fault thrown as something other
// than a Panic.
TaskHandle spawn_named_task(std::string name, ThreadBody body,
                            std::source_location where = std::source_location::current());

// Runs `body` on a thread of its own named `name` (at most 15 characters
// are kept) with a stack of `stack_bytes`, and waits for it. Fails, without
// running `body`, when the thread cannot be started (the system's text). A
// fault in `body` is reported as a panic and ends only `body`.
std::expected<void, std::string> run_with_own_stack(const std::string& name, std::size_t stack_bytes,
                                                    const std::function<void()>& body);

// Requests stop of every named task and waits for them all (at shutdown;
// never from a task).
void stop_all_tasks();

// Waits `duration`, or less when stop is requested; false when it was.
bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration);
bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

// The time a periodic task goes by: the steady clock and a wait on it that
// ends early on stop. Tests of a task's timing put in a clock of their own.
class TaskClock {
public:
    virtual ~TaskClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Waits until `deadline`, or less when stop is requested; false when it was.
    virtual bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) = 0;
    bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration) {
        return sleep_until(std::move(stop), now() + duration);
    }
};
// The real one: std::chrono::steady_clock and sleep_until() above.
TaskClock& steady_task_clock();

// The steady clock running `speed` times faster from the moment it is made:
// a task on it lives through a minute of its time in a minute / `speed`.
// A test build gives it to a task whose rhythm is minutes long.
class SpedUpTaskClock final : public TaskClock {
public:
    explicit SpedUpTaskClock(unsigned speed);
    std::chrono::steady_clock::time_point now() override;
    bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) override;

private:
    std::chrono::steady_clock::time_point origin_;
    unsigned speed_;
};

// The rhythm of a periodic loop. A tick missed while the loop was busy is
// skipped, not made up in a burst: the next tick stays on the schedule.
class Interval {
public:
    enum class FirstTick { Immediate, AfterOnePeriod };
    explicit Interval(std::chrono::steady_clock::duration period, FirstTick first = FirstTick::Immediate,
                      TaskClock& clock = steady_task_clock());
    // Waits for the next tick; false when stop was requested first.
    bool wait(std::stop_token stop);

private:
    TaskClock* clock_;
    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point next_;
};

// The first tick of the schedule `scheduled` + k·`period` (k ≥ 1) after `now`.
std::chrono::steady_clock::time_point next_tick_after(std::chrono::steady_clock::time_point scheduled,
                                                      std::chrono::steady_clock::duration period,
                                                      std::chrono::steady_clock::time_point now);

}  // namespace vantrel::app
