/*
 * Draws whole numbers from one generator shared by the process and created on first use, with a
 * lock around each draw.
 */
#include "backend/upload_pacing.h"

#include <mutex>
#include <random>

namespace vantrel::backend {

std::int64_t draw_uniform(std::int64_t low, std::int64_t high) {
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    // `low` must not be above `high`: the standard distribution requires it.
    std::uniform_int_distribution<std::int64_t> distribution(low, high);
    std::lock_guard guard(lock);
    return distribution(generator);
}

}  // namespace vantrel::backend
