#pragma once
// A disk that stops taking the recording's writes for a while: which track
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

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::recording {

enum class Track { Mic, System };

// A write under way for this long holds the capture thread past what its
// stream's ring can wait for: the disk stalls.
inline constexpr std::chrono::seconds kDiskStallThreshold{2};
inline constexpr std::chrono::seconds kSameStallWindow{3};

// Marks a write of a capture thread into its track file, from construction
// to destruction.
class TrackWriteUnderWay {
public:
    explicit TrackWriteUnderWay(Track track);
    ~TrackWriteUnderWay();
    TrackWriteUnderWay(const TrackWriteUnderWay&) = delete;
    TrackWriteUnderWay& operator=(const TrackWriteUnderWay&) = delete;

private:
    Track track_;
};

// How long the oldest write under way has been waiting; zero when none is.
std::chrono::milliseconds longest_track_write(
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Notes that the disk stalls (or stalled) at `now`; true when this is a new
// stall the user has not heard of yet: the caller tells it.
bool note_disk_stall(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Forgets the stalls noted (at each recording's start).
void reset_disk_stalls();

// The slow-writing warning with its figure: about `missing_ms` of audio are
// not on the file.
std::string slow_write_text(std::uint64_t missing_ms);

}  // namespace vantrel::recording
