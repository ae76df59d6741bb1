/*
 * Runs queued jobs on a core set of threads, with extra ones added under load. One mutex guards
 * the queue, the counters and the worker list, and is released while a job runs. A retiring worker
 * only marks itself finished, since a thread cannot join itself; a later run() or the destructor
 * joins it.
 */
#include "commands/worker_pool.h"

#include <algorithm>

#include "app/panic.h"

namespace vantrel::commands {

// At least one thread is kept, and a maximum below the core count is raised to it: (4, 0) gives 4
// and 4, a pool that never grows.
WorkerPool::WorkerPool(unsigned thread_count, unsigned max_threads, std::chrono::steady_clock::duration idle_retirement)
    : core_threads_(std::max(thread_count, 1u)),
      max_threads_(std::max(max_threads, core_threads_)),
      idle_retirement_(idle_retirement) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < core_threads_; ++i) start_worker(false);
}

WorkerPool::~WorkerPool() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Swapped out so that the joins happen without mutex_, which the threads need to finish.
        // Swapping a list keeps its elements' addresses, so each thread's Worker reference stays
        // valid.
        workers.swap(workers_);
    }
    wake_.notify_all();
    workers.clear();  // joins
}

void WorkerPool::start_worker(bool extra) {
    // Stored before its thread starts, because the thread keeps a reference to it.
    Worker& worker = workers_.emplace_back();
    ++alive_;
    worker.thread.emplace("command-worker", [this, &worker, extra](std::stop_token) { work(worker, extra); });
}

void WorkerPool::run(std::function<void()> job) {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        // Queued before the check, so the new job counts: with 4 alive and 4 busy, 1 > 0 asks for
        // a fifth thread.
        jobs_.push_back(std::move(job));
        // More jobs waiting than threads free to take them: one more thread.
        if (jobs_.size() > alive_ - busy_ && alive_ < max_threads_) start_worker(true);
        for (auto it = workers_.begin(); it != workers_.end();) {
            // Taken before the splice, which moves the node into `finished` and would lead the
            // loop into that list.
            auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    wake_.notify_one();
    finished.clear();  // their bodies have returned: joining is quick
}

void WorkerPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

unsigned WorkerPool::thread_count() {
    std::lock_guard lock(mutex_);
    return alive_;
}

void WorkerPool::work(Worker& self, bool extra) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto has_work = [this] { return stopping_ || !jobs_.empty(); };
        bool woken = true;
        if (extra) woken = wake_.wait_for(lock, idle_retirement_, has_work);
        else wake_.wait(lock, has_work);
        // Waiting jobs go before stopping, so a stopping pool still empties its queue.
        if (jobs_.empty()) {
            if (stopping_ || !woken) {  // stopping with nothing left, or an extra thread idle too long
                --alive_;
                self.finished = true;
                return;
            }
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Raised under the same lock as the pop, so wait_idle() cannot see an empty queue while
        // this job is yet to run.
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
