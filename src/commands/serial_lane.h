#pragma once
// One lane of jobs run one at a time, in the order they were handed in, on
// the threads of a task runner: the lane hands the runner one job that runs
// the lane's queued jobs until none is left. Used for the synchronous
// command bodies that block on the session bus or the disk, so that they
// keep the order of the page's calls without holding the GTK thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "commands/dispatcher.h"

namespace vantrel::commands {

class SerialLane {
public:
    // `runner` must run every job it is handed. Jobs still queued when the
    // lane is destroyed are run by the runner all the same.
    explicit SerialLane(TaskRunner& runner) : runner_(runner), state_(std::make_shared<State>()) {}
    SerialLane(const SerialLane&) = delete;
    SerialLane& operator=(const SerialLane&) = delete;

    // Queues `job` behind the lane's earlier jobs.
    void run(std::function<void()> job);

private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool draining = false;  // a drain job is queued or running on the runner
    };
    static void drain(State& state);

    TaskRunner& runner_;
    std::shared_ptr<State> state_;
};

}  // namespace vantrel::commands
