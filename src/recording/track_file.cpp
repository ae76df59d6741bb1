#include "recording/track_file.h"

namespace vantrel::recording {

TrackFileCadence::TrackFileCadence(audio::WavWriter& writer, Clock::time_point now)
    : writer_(writer), last_hand_off_(now), last_sync_(now) {}

std::expected<void, std::string> TrackFileCadence::keep_up(Clock::time_point now) {
    if (now - last_sync_ >= kTrackSyncPeriod) {
        last_sync_ = now;
        last_hand_off_ = now;
        return writer_.sync();
    }
    if (now - last_hand_off_ >= kTrackHandOffPeriod) {
        last_hand_off_ = now;
        return writer_.flush();
    }
    return {};
}

}  // namespace vantrel::recording
