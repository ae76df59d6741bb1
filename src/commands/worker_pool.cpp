#include "commands/worker_pool.h"

#include "app/panic.h"

namespace vantrel::commands {

WorkerPool::WorkerPool(unsigned thread_count) {
    if (thread_count == 0) thread_count = 1;
    threads_.reserve(thread_count);
    for (unsigned i = 0; i < thread_count; ++i)
        threads_.emplace_back("command-worker", [this](std::stop_token) { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    threads_.clear();  // joins
}

void WorkerPool::run(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        // Jobs report their own failures; a fault is logged and ends that job only.
        (void)app::catch_panic(job);
        lock.lock();
        --busy_;
        if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
}

}  // namespace vantrel::commands
