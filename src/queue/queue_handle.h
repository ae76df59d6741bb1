#pragma once
// The one store of the process behind the queue's lock. A queue run holds
// the lock for a whole run, uploads included, so the lock is timed: a reader
// that must answer quickly (the status) gives up after its wait.

#include <chrono>
#include <mutex>
#include <optional>

#include "queue/queue_store.h"

namespace vantrel::queue {

// How long the status read waits for the queue before counting it empty.
inline constexpr std::chrono::milliseconds kStatusQueueWait{100};

class QueueHandle {
public:
    explicit QueueHandle(QueueStore store) : store_(std::move(store)) {}
    QueueHandle(const QueueHandle&) = delete;
    QueueHandle& operator=(const QueueHandle&) = delete;

    // The store, held while this lives.
    class Guard {
    public:
        QueueStore& operator*() const { return *store_; }
        QueueStore* operator->() const { return store_; }

    private:
        friend class QueueHandle;
        Guard(QueueStore& store, std::unique_lock<std::timed_mutex> lock) : store_(&store), lock_(std::move(lock)) {}
        QueueStore* store_;
        std::unique_lock<std::timed_mutex> lock_;
    };

    // Waits as long as another holder keeps the store.
    Guard lock() { return Guard(store_, std::unique_lock(mutex_)); }
    // Nothing when the store stays held for `wait`.
    std::optional<Guard> try_lock_for(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_, wait);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(store_, std::move(lock));
    }

private:
    std::timed_mutex mutex_;
    QueueStore store_;
};

}  // namespace vantrel::queue
