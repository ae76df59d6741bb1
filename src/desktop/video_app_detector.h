#pragma once
// The meeting-application detector's state that the recording engine
// touches: its shared recording flag. While the flag is up, meeting
// detection offers nothing. The detection loop and its reminder
// (detection_loop.h) work from a copy that shares the flag.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::desktop {

struct VideoAppDetector {
    std::string app_identifier;
    // Shared with the detection tasks, which read it without a lock.
    std::shared_ptr<std::atomic<bool>> recording_in_progress = std::make_shared<std::atomic<bool>>(false);
    // Seconds since the Unix epoch of the last meeting offer; 0 before any.
    std::shared_ptr<std::atomic<std::uint64_t>> last_notification_secs = std::make_shared<std::atomic<std::uint64_t>>(
        0);
    // When this detector was made (seconds since the epoch, 0 before it).
    std::uint64_t started_at_secs = 0;
};

// A detector with its flag down and no offer made yet; cannot fail.
VideoAppDetector create_video_app_detector(std::string app_identifier);

// The detection task's own detector: the same recording flag (shared, not
// copied), no offer made yet, made now.
VideoAppDetector new_video_app_detector(const VideoAppDetector& shared);

// Raises or lowers the recording flag, and prints
// "🎬 Enregistrement démarré - notifications désactivées" or
// "⏹️ Enregistrement arrêté - notifications réactivées".
// Called with the application state's detector lock held.
void set_recording_in_progress(VideoAppDetector& detector, bool active);

}  // namespace vantrel::desktop
