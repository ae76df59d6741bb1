/*
 * Keeps at most one warning behind a mutex; taking it reads and empties the slot under one lock,
 * so no two takers get the same warning.
 */
#include "queue/queue_load_warning.h"

#include <mutex>
#include <utility>

namespace vantrel::queue {
namespace {

std::mutex slot_mutex;
std::optional<QueueLoadWarning> slot;

}  // namespace

void store_queue_load_warning(QueueLoadWarning warning) {
    std::lock_guard lock(slot_mutex);
    slot = std::move(warning);
}

std::optional<QueueLoadWarning> take_queue_load_warning() {
    std::lock_guard lock(slot_mutex);
    return std::exchange(slot, std::nullopt);
}

}  // namespace vantrel::queue
