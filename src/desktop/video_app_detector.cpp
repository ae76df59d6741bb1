/*
 * Makes meeting detectors and switches their recording flag. The flag sits behind a shared
 * pointer, so a change made through one detector shows in those made from it.
 */
#include "desktop/video_app_detector.h"

#include <chrono>

#include "app/console.h"

namespace vantrel::desktop {

VideoAppDetector create_video_app_detector(std::string app_identifier) {
    VideoAppDetector detector;
    detector.app_identifier = std::move(app_identifier);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast alone would turn
    // into a huge time.
    detector.started_at_secs = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
    return detector;
}

VideoAppDetector new_video_app_detector(const VideoAppDetector& shared) {
    VideoAppDetector detector = create_video_app_detector(shared.app_identifier);
    // Only the flag is taken over; the offer time keeps the new cell made with this detector.
    detector.recording_in_progress = shared.recording_in_progress;
    return detector;
}

void set_recording_in_progress(VideoAppDetector& detector, bool active) {
    (void)detector.recording_in_progress->exchange(active);
    app::print_out(active ? "🎬 Enregistrement démarré - notifications désactivées"
                          : "⏹️ Enregistrement arrêté - notifications réactivées");
}

}  // namespace vantrel::desktop
