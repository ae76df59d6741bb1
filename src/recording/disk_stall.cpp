#include "recording/disk_stall.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <fmt/format.h>

namespace vantrel::recording {
namespace {

using Clock = std::chrono::steady_clock;

// Clock ticks since the clock's epoch; 0 means none (a steady clock's epoch
// lies well before any recording).
std::int64_t ticks_of(Clock::time_point at) { return at.time_since_epoch().count(); }

std::array<std::atomic<std::int64_t>, 2> write_since{};
std::atomic<std::int64_t> last_stall_noticed{0};

std::atomic<std::int64_t>& slot(Track track) { return write_since[track == Track::Mic ? 0 : 1]; }

}  // namespace

TrackWriteUnderWay::TrackWriteUnderWay(Track track) : track_(track) {
    slot(track_).store(ticks_of(Clock::now()), std::memory_order_relaxed);
}

TrackWriteUnderWay::~TrackWriteUnderWay() { slot(track_).store(0, std::memory_order_relaxed); }

std::chrono::milliseconds longest_track_write(Clock::time_point now) {
    std::chrono::milliseconds longest{0};
    for (const auto& since : write_since) {
        const std::int64_t at = since.load(std::memory_order_relaxed);
        if (at == 0) continue;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - Clock::time_point(Clock::duration(at)));
        longest = std::max(longest, waited);
    }
    return longest;
}

bool note_disk_stall(Clock::time_point now) {
    const std::int64_t before = last_stall_noticed.exchange(ticks_of(now), std::memory_order_relaxed);
    return before == 0 || now - Clock::time_point(Clock::duration(before)) >= kSameStallWindow;
}

void reset_disk_stalls() { last_stall_noticed.store(0, std::memory_order_relaxed); }

std::string slow_write_text(std::uint64_t missing_ms) {
    return fmt::format(
        "Écriture audio ralentie (~{} ms manquants sur le fichier). Vérifiez l'espace disque si cela se répète.",
        missing_ms);
}

}  // namespace vantrel::recording
