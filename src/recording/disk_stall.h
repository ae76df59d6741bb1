#pragma once
// A disk that stops taking a recorder's writes for a while: which track
// files have a write under way on their capture thread and since when (for
// the watchers, which keep looking while those threads wait), and the one
// warning the user gets for each such stall, whichever part of the program
// notices it first.
//
// A stall is one event for the user, whatever it costs each track: the
// first to notice it (the disk watcher while the writes wait, or a capture
// loop that finds its losses once they return) says so; whoever notices the
// same stall later stays quiet. Notices less than kSameStallWindow apart
// belong to the same stall.
//
// The state belongs to one recorder (Recorder::disk_stalls()), which hands
// it to its captures, their track files and its recording's watchers.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::recording {

enum class Track { Mic, System };

// A write under way for this long holds the capture thread past what its
// stream's ring can wait for: the disk stalls.
inline constexpr std::chrono::seconds kDiskStallThreshold{2};
inline constexpr std::chrono::seconds kSameStallWindow{3};

class DiskStalls {
public:
    using Clock = std::chrono::steady_clock;

    // How long the oldest write under way has been waiting; zero when none is.
    std::chrono::milliseconds longest_write(Clock::time_point now = Clock::now()) const;
    // Notes that the disk stalls (or stalled) at `now`; true when this is a
    // new stall the user has not heard of yet: the caller tells it.
    bool note(Clock::time_point now = Clock::now());
    // Forgets the stalls noted (at each recording's start).
    void reset();

private:
    friend class TrackWriteUnderWay;
    // Clock ticks since the clock's epoch; 0 means none (a steady clock's
    // epoch lies well before any recording).
    std::array<std::atomic<std::int64_t>, 2> write_since_{};  // by track
    std::atomic<std::int64_t> last_noticed_{0};
};

// Marks a write of a capture thread into its track file, from construction
// to destruction.
class TrackWriteUnderWay {
public:
    TrackWriteUnderWay(DiskStalls& stalls, Track track);
    ~TrackWriteUnderWay();
    TrackWriteUnderWay(const TrackWriteUnderWay&) = delete;
    TrackWriteUnderWay& operator=(const TrackWriteUnderWay&) = delete;

private:
    std::atomic<std::int64_t>& since_;
};

// The slow-writing warning with its figure: about `missing_ms` of audio are
// not on the file.
std::string slow_write_text(std::uint64_t missing_ms);

}  // namespace vantrel::recording
