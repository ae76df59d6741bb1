#pragma once
// How a capture thread keeps its track's file close to what it captured, so
// that a crash or a power cut costs little of the recording:
// - the capture thread hands what the WAV writer buffers to the file (the
//   operating system) at least every 250 ms whatever the sample rate: a
//   crash of the program loses at most that;
// - a sync thread of the track's own ("track-sync") writes the header's
//   sizes and pushes the file to the disk every kTrackSyncPeriod: a power cut
//   loses about a second of each track at most, and the file it leaves needs
//   little repair. The capture thread never waits for the disk's sync;
// - the capture thread's writes are marked as under way (disk_stall.h), so
//   that the watchers tell a disk that stops taking them from a capture that
//   stopped;
// - while the recording is paused the track receives silence of the same
//   length, so that the tracks stay in step for the merge; a track that ends
//   paused ends where that last pause began (end()), so what came after the
//   pause (a stop made later, the title asked meanwhile) is not recorded.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/tasks.h"
#include "audio/wav_file.h"
#include "recording/disk_stall.h"

namespace vantrel::recording {

// The capture loops wake at least every 100 ms; with these periods the file
// gets the audio at least every 250 ms and the disk at least every second
// (syncs every half second leave room for a slow one on a busy machine).
inline constexpr std::chrono::milliseconds kTrackHandOffPeriod{150};
inline constexpr std::chrono::milliseconds kTrackSyncPeriod{500};
inline constexpr std::chrono::milliseconds kCaptureLoopMaxWait{100};

struct TrackSyncFailures;

class TrackFile {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the track's sync thread on `writer`, which must outlive this,
    // as must `stalls` (where the writes are marked as under way).
    TrackFile(audio::WavWriter& writer, DiskStalls& stalls, Track track, Clock::time_point now);
    // Stops and joins the sync thread: the writer may be finalised then.
    ~TrackFile();
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;

    // Writes samples (into the writer's buffer, or the file when it is full);
    // zeros of the same length while `paused`.
    std::expected<void, std::string> write(std::span<const std::int16_t> samples, bool paused);
    // After each pass of the capture loop: hands the buffered samples over
    // when that is due. The failure of that, or of a sync since the last
    // call (each failed sync given once).
    std::expected<void, std::string> keep_up(Clock::time_point now);
    // After the capture's last write: stops the sync thread, and when the
    // last write came during a pause, cuts the track back to where that
    // pause began. The writer may be finalised then.
    std::expected<void, std::string> end();

private:
    audio::WavWriter& writer_;
    DiskStalls& stalls_;
    Track track_;
    Clock::time_point last_hand_off_;
    std::vector<std::int16_t> silence_;
    // Where the pause under way began (samples written before it).
    std::optional<std::uint64_t> pause_began_at_;
    std::shared_ptr<TrackSyncFailures> sync_failures_;
    app::SupervisedThread sync_thread_;  // last: stopped and joined first
};

}  // namespace vantrel::recording
