/*
 * Writes one track's samples while a second thread syncs the same writer to the disk. The sync
 * thread leaves its error in the shared TrackSyncFailures, and keep_up() on the capture thread
 * returns it. During a pause, write() notes the position and goes on with zeros; end() uses that
 * position to cut the track.
 */
#include "recording/track_file.h"

#include <mutex>
#include <optional>
#include <utility>

namespace vantrel::recording {

// What the sync thread failed at, until the capture thread takes it.
struct TrackSyncFailures {
    std::mutex mutex;
    std::optional<std::string> last;
};

namespace {

// Every kTrackSyncPeriod, the header's sizes and the file's data to the disk.
void keep_syncing(const audio::WavWriter& writer, TrackSyncFailures& failures, std::stop_token stop) {
    app::Interval every(kTrackSyncPeriod, app::Interval::FirstTick::AfterOnePeriod);
    while (every.wait(stop)) {
        if (auto synced = writer.sync_to_device(); !synced) {
            std::lock_guard lock(failures.mutex);
            failures.last = std::move(synced.error());
        }
    }
}

}  // namespace

TrackFile::TrackFile(audio::WavWriter& writer, DiskStalls& stalls, Track track, Clock::time_point now)
    : writer_(writer),
      stalls_(stalls),
      track_(track),
      last_hand_off_(now),
      sync_failures_(std::make_shared<TrackSyncFailures>()),
      sync_thread_("track-sync", [&writer, failures = sync_failures_](std::stop_token stop) {
          keep_syncing(writer, *failures, stop);
      }) {}

TrackFile::~TrackFile() {
    sync_thread_.request_stop();
    (void)sync_thread_.join();  // a fault was already reported by the thread's supervision
}

std::expected<void, std::string> TrackFile::write(std::span<const std::int16_t> samples, bool paused) {
    TrackWriteUnderWay marked(stalls_, track_);
    if (!paused) {
        pause_began_at_.reset();
        return writer_.write_samples(samples);
    }
    // Noted at the first paused write of a pause. With 48000 samples written before it and three
    // silent writes of 480, end() cuts back from 49440 to 48000.
    if (!pause_began_at_) pause_began_at_ = writer_.samples_written();
    silence_.assign(samples.size(), 0);
    return writer_.write_samples(silence_);
}

std::expected<void, std::string> TrackFile::end() {
    // Joined before the cut, so that no sync runs while the file is shortened.
    sync_thread_.request_stop();
    (void)sync_thread_.join();  // a fault was already reported by the thread's supervision
    const auto cut_at = std::exchange(pause_began_at_, std::nullopt);
    if (!cut_at) return {};
    TrackWriteUnderWay marked(stalls_, track_);
    return writer_.cut_to(*cut_at);
}

std::expected<void, std::string> TrackFile::keep_up(Clock::time_point now) {
    {
        std::lock_guard lock(sync_failures_->mutex);
        // Returns before the hand-off without touching last_hand_off_, so a flush that is due
        // stays due for the next call.
        if (auto failed = std::exchange(sync_failures_->last, std::nullopt)) return std::unexpected(std::move(*failed));
    }
    if (now - last_hand_off_ < kTrackHandOffPeriod) return {};
    // Moved on before the flush: one that fails is tried again a period later, not at the next
    // pass.
    last_hand_off_ = now;
    TrackWriteUnderWay marked(stalls_, track_);
    return writer_.flush();
}

}  // namespace vantrel::recording
