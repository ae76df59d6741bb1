/*
 * Runs thread bodies under fault capture and gives them waits that a stop request cuts short.
 * spawn_named_task() hands a body to one process-wide registry, which wraps it in a
 * SupervisedThread and shares a State with the returned TaskHandle. The end of the body sets
 * `ended` there, and the registry joins the thread at a later spawn or in stop_all(). Periodic
 * bodies loop on Interval::wait(), which reads the time and sleeps through a TaskClock.
 * run_with_own_stack() bypasses the registry and blocks its caller until the body is over.
 */
#include "app/tasks.h"

#include <pthread.h>

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/logging.h"
#include "app/panic.h"

namespace vantrel::app {

// Shared by the registry entry, the running thread and the handles, so a handle still answers
// after its task has been joined and dropped from the registry.
struct TaskHandle::State {
    std::string name;
    // Empty at first: spawn() puts the thread's own source here before any handle exists.
    std::stop_source stop{std::nostopstate};
    mutable std::mutex mutex;
    mutable std::condition_variable ended_changed;
    // Set when the body is over, slightly before its thread is; wait() and finished() report this
    // flag, not a join.
    bool ended = false;

    bool has_ended() const {
        std::lock_guard lock(mutex);
        return ended;
    }
    void mark_ended() {
        std::lock_guard lock(mutex);
        ended = true;
        ended_changed.notify_all();
    }
};

namespace {

// The only place a thread is made.
std::jthread start_thread(const std::string& name, std::function<void(std::stop_token)> run) {
    try {
        return std::jthread([name, run = std::move(run)](std::stop_token stop) {
            // This call gets the full name; the pthread one below gets 15 bytes, since Linux
            // refuses a longer name outright instead of cutting it.
            set_current_thread_name(name);
            (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            run(stop);
        });
    } catch (const std::system_error& e) {
        panic(fmt::format("failed to spawn thread '{}': {}", name, e.what()));
    }
}

class TaskRegistry {
public:
    TaskRegistry() {
        // The log must outlive the tasks that write to it at exit.
        (void)process_log();
    }
    ~TaskRegistry() { stop_all(); }

    TaskHandle spawn(std::string name, ThreadBody body, std::source_location where) {
        auto state = std::make_shared<TaskHandle::State>();
        state->name = name;
        // Tasks that have ended are joined on the way out, after the lock is
        // released (their bodies are over: joining them is quick).
        std::vector<Entry> finished;
        // Declared after `finished` so that it is destroyed first: the joins then happen unlocked.
        // In the other order a spawn would hold up the whole registry while it joins.
        std::lock_guard lock(mutex_);
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (it->state->has_ended()) {
                finished.push_back(std::move(*it));
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
        SupervisedThread thread(
            std::move(name),
            [state, body = std::move(body), where](std::stop_token stop) {
                // The fault is caught here, inside SupervisedThread's own catch, so that the code
                // below still runs after one. Otherwise `ended` would stay false and
                // TaskHandle::wait() would never return.
                auto outcome = catch_panic([&] { body(stop); }, where);
                if (!outcome)
                    write_log_line("WATCHDOG", fmt::format("'{}' s'est arrêté sur panic (voir l'entrée PANIC associée)",
                                                           state->name));
                state->mark_ended();
            },
            where);
        state->stop = thread.stop_source();
        tasks_.push_back({state, std::move(thread)});
        return TaskHandle(std::move(state));
    }

    void stop_all() {
        std::vector<Entry> tasks;
        {
            // The entries are moved out so that the joins run without the lock; a task that spawns
            // another while it winds down would otherwise deadlock with this call.
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        // All stops are requested before the first join, so tasks wind down side by side: three
        // needing 1, 2 and 3 s take about 3 s, not 6. Clearing the vector then joins each thread
        // through its destructor.
        for (auto& entry : tasks) entry.state->stop.request_stop();
        tasks.clear();
    }

private:
    struct Entry {
        std::shared_ptr<TaskHandle::State> state;
        SupervisedThread thread;
    };
    std::mutex mutex_;
    std::vector<Entry> tasks_;
};

TaskRegistry& registry() {
    static TaskRegistry tasks;
    return tasks;
}

}  // namespace

// The thread writes to its own shared copy of the outcome, not through `this`, so the object may
// be moved while the body runs.
SupervisedThread::SupervisedThread(std::string name, ThreadBody body, std::source_location where)
    : outcome_(std::make_shared<Outcome>()),
      thread_(start_thread(name, [outcome = outcome_, body = std::move(body), where](std::stop_token stop) {
          auto result = catch_panic([&] { body(stop); }, where);
          if (!result) outcome->fault = std::move(result.error());
      })) {}

// The join comes before the read of `fault`, which the thread may still be writing until then. On
// a later call the thread is no longer joinable and the stored answer is returned again.
std::expected<void, std::string> SupervisedThread::join() {
    if (thread_.joinable()) thread_.join();
    if (outcome_ && outcome_->fault) return std::unexpected(*outcome_->fault);
    return {};
}

const std::string& TaskHandle::name() const { return state_->name; }

void TaskHandle::request_stop() const { state_->stop.request_stop(); }

bool TaskHandle::finished() const { return state_->has_ended(); }

void TaskHandle::wait() const {
    std::unique_lock lock(state_->mutex);
    state_->ended_changed.wait(lock, [&] { return state_->ended; });
}

TaskHandle spawn_named_task(std::string name, ThreadBody body, std::source_location where) {
    return registry().spawn(std::move(name), std::move(body), where);
}

void stop_all_tasks() { registry().stop_all(); }

bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing notifies `wake` but the stop token, and the constant false predicate sends spurious
    // wake-ups back to waiting, so only the deadline or a stop ends this. A deadline already past
    // returns at once.
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration) {
    return sleep_until(std::move(stop), std::chrono::steady_clock::now() + duration);
}

// With a schedule at 100, a period of 10 and now at 125, 25 / 10 + 1 = 3 periods give 130; now at
// exactly 120 also gives 130, as the result is strictly later. A wake slightly before `scheduled`
// still counts as that tick and moves one period on. The zero test keeps the division defined.
std::chrono::steady_clock::time_point next_tick_after(std::chrono::steady_clock::time_point scheduled,
                                                      std::chrono::steady_clock::duration period,
                                                      std::chrono::steady_clock::time_point now) {
    if (period <= std::chrono::steady_clock::duration::zero()) return now;
    if (now < scheduled) return scheduled + period;
    return scheduled + period * ((now - scheduled) / period + 1);
}

namespace {

class SteadyTaskClock final : public TaskClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) override {
        return app::sleep_until(std::move(stop), deadline);
    }
};

}  // namespace

TaskClock& steady_task_clock() {
    static SteadyTaskClock clock;
    return clock;
}

SpedUpTaskClock::SpedUpTaskClock(unsigned speed)
    : origin_(std::chrono::steady_clock::now()), speed_(speed == 0 ? 1 : speed) {}

std::chrono::steady_clock::time_point SpedUpTaskClock::now() {
    return origin_ + (std::chrono::steady_clock::now() - origin_) * speed_;
}

// Maps the deadline back to real time, the inverse of now(): at speed 60, a deadline 120 s after
// the origin is a real wait until 2 s after it.
bool SpedUpTaskClock::sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
    const auto ahead = deadline - origin_;
    return app::sleep_until(std::move(stop), origin_ + ahead / speed_);
}

// The clock is kept by pointer and must outlive the interval. With Immediate, `next_` is the
// present, so the first wait() returns without delay.
Interval::Interval(std::chrono::steady_clock::duration period, FirstTick first, TaskClock& clock)
    : clock_(&clock), period_(period), next_(clock.now()) {
    if (first == FirstTick::AfterOnePeriod) next_ += period;
}

// The next tick is computed from the scheduled time, not from the wake-up, so small delays don't
// add up. A stop leaves the schedule untouched.
bool Interval::wait(std::stop_token stop) {
    if (!clock_->sleep_until(stop, next_)) return false;
    next_ = next_tick_after(next_, period_, clock_->now());
    return true;
}

namespace {
// The thread of run_with_own_stack.

struct ThreadStart {
    std::string name;
    const std::function<void()>* body;
};

void* thread_main(void* data) {
    auto* start = static_cast<ThreadStart*>(data);
    ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
    // An exception leaving a thread's start function would terminate the whole process.
    try {
        (*start->body)();
    } catch (...) {
        log_panic(std::current_exception(), std::source_location::current());
    }
    return nullptr;
}

// The attributes, destroyed on every path.
struct ThreadAttributes {
    ThreadAttributes() { ok = ::pthread_attr_init(&attributes) == 0; }
    ~ThreadAttributes() {
        if (ok) ::pthread_attr_destroy(&attributes);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t attributes;
    bool ok = false;
};

}  // namespace

std::expected<void, std::string> run_with_own_stack(const std::string& name, std::size_t stack_bytes,
                                                    const std::function<void()>& body) {
    ThreadAttributes attributes;
    if (!attributes.ok) return std::unexpected(std::string("pthread_attr_init failed"));
    // The pthread calls return their error number instead of setting errno, hence the text is made
    // from `error`.
    if (int error = ::pthread_attr_setstacksize(&attributes.attributes, stack_bytes); error != 0)
        return std::unexpected(std::system_category().message(error));
    // The new thread borrows `start` and `body` by pointer; both stay alive because this function
    // joins before it returns.
    ThreadStart start{name, &body};
    pthread_t thread;
    if (int error = ::pthread_create(&thread, &attributes.attributes, thread_main, &start); error != 0)
        return std::unexpected(std::system_category().message(error));
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace vantrel::app
