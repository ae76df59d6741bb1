/*
 * Times the file writes under way and decides which notice of a stall is the first. A
 * TrackWriteUnderWay stamps its track's slot on construction and clears it on destruction, while
 * longest_write reads both slots from other threads without a lock.
 */
#include "recording/disk_stall.h"

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::recording {
namespace {

using Clock = DiskStalls::Clock;

std::int64_t ticks_of(Clock::time_point at) { return at.time_since_epoch().count(); }
Clock::time_point time_of(std::int64_t ticks) { return Clock::time_point(Clock::duration(ticks)); }

}  // namespace

std::chrono::milliseconds DiskStalls::longest_write(Clock::time_point now) const {
    std::chrono::milliseconds longest{0};
    for (const auto& since : write_since_) {
        // Loaded once, so a write ending meanwhile can't turn the tested value into 0 before it is
        // used.
        const std::int64_t at = since.load(std::memory_order_relaxed);
        if (at == 0) continue;
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - time_of(at)));
    }
    return longest;
}

bool DiskStalls::note(Clock::time_point now) {
    // The exchange lets one of two simultaneous callers see the other's notice. Each call also
    // renews the window: notices at 10, 12 and 14 s give true, false, false.
    const std::int64_t before = last_noticed_.exchange(ticks_of(now), std::memory_order_relaxed);
    return before == 0 || now - time_of(before) >= kSameStallWindow;
}

void DiskStalls::reset() { last_noticed_.store(0, std::memory_order_relaxed); }

TrackWriteUnderWay::TrackWriteUnderWay(DiskStalls& stalls, Track track)
    : since_(stalls.write_since_[track == Track::Mic ? 0 : 1]) {
    since_.store(ticks_of(Clock::now()), std::memory_order_relaxed);
}

TrackWriteUnderWay::~TrackWriteUnderWay() { since_.store(0, std::memory_order_relaxed); }

std::string slow_write_text(std::uint64_t missing_ms) {
    return fmt::format(
        "Écriture audio ralentie (~{} ms manquants sur le fichier). Vérifiez l'espace disque si cela se répète.",
        missing_ms);
}

}  // namespace vantrel::recording
