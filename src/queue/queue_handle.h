#pragma once
// The one store of the process behind the queue's lock. A queue run holds
// the lock for a whole run, uploads included, so waiting for it is bounded
// where an answer must come quickly: a reader may give up after a wait, and
// a stop request (the program shutting down) ends a wait at once.
//
// The figures the status shows never wait for the lock: each holder
// publishes them as it lets the store go (and a long holder may publish
// them along the way), so they read the store as its last holder left it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>

#include "queue/queue_store.h"

namespace vantrel::queue {

// How long the status read used to wait for the queue before counting it
// empty; readers that may give up wait this long.
inline constexpr std::chrono::milliseconds kStatusQueueWait{100};

// What the status shows of the queue.
struct QueueCounts {
    std::size_t queue_len = 0;            // every job
    std::size_t pending_queue_count = 0;  // pending or failed
    friend bool operator==(const QueueCounts&, const QueueCounts&) = default;
};
QueueCounts count_jobs(const QueueStore& store);

class QueueHandle {
public:
    explicit QueueHandle(QueueStore store);
    QueueHandle(const QueueHandle&) = delete;
    QueueHandle& operator=(const QueueHandle&) = delete;

    // The store, held while this lives.
    class Guard {
    public:
        Guard(Guard&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        // Publishes the counts and lets the store go.
        ~Guard();

        QueueStore& operator*() const { return handle_->store_; }
        QueueStore* operator->() const { return &handle_->store_; }
        // Publishes the counts of the store as it is now.
        void publish_counts() const { handle_->publish(); }

    private:
        friend class QueueHandle;
        explicit Guard(QueueHandle& handle) : handle_(&handle) {}
        QueueHandle* handle_;
    };

    // Waits as long as another holder keeps the store.
    Guard lock();
    // Nothing when stop is requested before the store is free.
    std::optional<Guard> lock(std::stop_token stop);
    // Nothing when the store stays held for `wait`.
    std::optional<Guard> try_lock_for(std::chrono::milliseconds wait);

    // The counts the last holder published; never waits for the store.
    QueueCounts counts() const;

private:
    void publish();
    void release();

    std::mutex mutex_;
    std::condition_variable_any free_;
    bool held_ = false;  // guarded by mutex_
    QueueStore store_;   // used only by the one holder

    mutable std::mutex counts_mutex_;
    QueueCounts counts_;  // guarded by counts_mutex_
};

}  // namespace vantrel::queue
