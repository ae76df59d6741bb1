#pragma once
// A small fixed pool of threads that runs task commands. Jobs still queued
// when the pool is destroyed are run before its threads are joined. A job
// that throws is reported as a panic and the pool goes on.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "app/tasks.h"
#include "commands/dispatcher.h"

namespace vantrel::commands {

class WorkerPool final : public TaskRunner {
public:
    explicit WorkerPool(unsigned thread_count);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::function<void()> job) override;
    // Blocks until every job handed in so far has finished.
    void wait_idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    unsigned busy_ = 0;
    bool stopping_ = false;
    std::vector<app::SupervisedThread> threads_;
};

}  // namespace vantrel::commands
