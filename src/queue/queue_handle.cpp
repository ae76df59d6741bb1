/*
 * Gives the one QueueStore to one holder at a time and keeps a separate copy of its figures for
 * readers that must not wait. The three ways in wait on free_ until held_ is false, set it and
 * return a Guard. mutex_ covers the flag alone, so it is not locked while a holder works on the
 * store.
 */
#include "queue/queue_handle.h"

#include <algorithm>

namespace vantrel::queue {

QueueCounts count_jobs(const QueueStore& store) {
    QueueCounts counts;
    counts.queue_len = store.jobs.size();
    counts.pending_queue_count = static_cast<std::size_t>(std::count_if(
        store.jobs.begin(), store.jobs.end(),
        [](const QueueJob& job) { return job.status == JobStatus::Pending || job.status == JobStatus::Failed; }));
    return counts;
}

QueueHandle::QueueHandle(QueueStore store) : store_(std::move(store)), counts_(count_jobs(store_)) {}

QueueHandle::Guard::~Guard() {
    // A moved-from guard holds null here, so moving a guard does not let the store go early or
    // twice.
    if (handle_ == nullptr) return;
    // Counting reads the store, so it must come before release(): the next holder may change the
    // jobs as soon as held_ is false.
    handle_->publish();
    handle_->release();
}

QueueHandle::Guard QueueHandle::lock() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !held_; });
    held_ = true;
    return Guard(*this);
}

std::optional<QueueHandle::Guard> QueueHandle::lock(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!free_.wait(lock, stop, [this] { return !held_; })) return std::nullopt;
    held_ = true;
    return Guard(*this);
}

std::optional<QueueHandle::Guard> QueueHandle::try_lock_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_for(lock, wait, [this] { return !held_; })) return std::nullopt;
    held_ = true;
    return Guard(*this);
}

QueueCounts QueueHandle::counts() const {
    std::lock_guard lock(counts_mutex_);
    return counts_;
}

void QueueHandle::publish() {
    // Called by the holder only: the store is not changing under us.
    const QueueCounts now = count_jobs(store_);
    std::lock_guard lock(counts_mutex_);
    counts_ = now;
}

void QueueHandle::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    free_.notify_all();
}

}  // namespace vantrel::queue
