#pragma once
// How the chunked upload paces its requests: the time-out of each request,
// how it waits between attempts and where the back-off jitter comes from.
// The defaults are the product's; tests put in a fake clock and short
// time-outs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantrel::backend {

// A uniformly drawn whole number from `low` to `high`, both included.
using UniformDraw = std::function<std::int64_t(std::int64_t low, std::int64_t high)>;
// Waits `delay` before the next attempt (a stand-in clock: the call checks
// its stop token once it returns).
using RetrySleeper = std::function<void(std::chrono::milliseconds delay)>;

struct UploadPacing {
    std::chrono::milliseconds chunk_timeout{120'000};  // one chunk request
    std::chrono::milliseconds call_timeout{300'000};   // start, finalize, reconcile, discard
    // The single request; nothing: the HTTP client's overall time-out.
    std::optional<std::chrono::milliseconds> single_timeout;
    RetrySleeper sleep;  // empty: the calling thread sleeps, woken at once by a stop request
    UniformDraw draw;    // empty: the process's random generator
};

// The process's general-purpose generator (seeded once from the system),
// safe from any thread.
std::int64_t draw_uniform(std::int64_t low, std::int64_t high);

}  // namespace vantrel::backend
