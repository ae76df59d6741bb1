#pragma once
// The threads that run task commands. A task command may wait a long time
// (a probe of an unreachable network, the queue held by an upload run, the
// recorder held by a stop), and a wait must never keep the other commands
// from running: when every thread is busy and a job comes in, the pool
// starts one more, up to `max_threads`; the extra threads end after a while
// without work. Jobs still queued when the pool is destroyed are run before
// its threads are joined. A job that throws is reported as a panic and the
// pool goes on.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

#include "app/tasks.h"
#include "commands/dispatcher.h"

namespace vantrel::commands {

class WorkerPool final : public TaskRunner {
public:
    // Keeps `thread_count` threads; grows up to `max_threads` (never below
    // `thread_count`).
    explicit WorkerPool(unsigned thread_count, unsigned max_threads = 0,
                        std::chrono::steady_clock::duration idle_retirement = std::chrono::seconds(30));
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::function<void()> job) override;
    // Blocks until every job handed in so far has finished.
    void wait_idle();
    // Threads alive now.
    unsigned thread_count();

private:
    struct Worker {
        bool finished = false;
        std::optional<app::SupervisedThread> thread;
    };
    // With mutex_ held.
    void start_worker(bool extra);
    void work(Worker& self, bool extra);

    const unsigned core_threads_;
    const unsigned max_threads_;
    const std::chrono::steady_clock::duration idle_retirement_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    unsigned busy_ = 0;   // running a job
    unsigned alive_ = 0;  // started and not retired: busy, or free to take a job
    bool stopping_ = false;
    std::list<Worker> workers_;  // stable addresses; finished ones are joined by run()
};

}  // namespace vantrel::commands
