#pragma once
// The meeting-detection loop and the long-recording reminder.
//
// The loop waits 5 s, then runs a cycle 2 s after the previous one ended:
// nothing while a recording runs or notifications are not allowed, or in
// the detector's first 5 s; otherwise a scan on a worker thread (never two
// at once), then, under the notification rules, an offer of the application
// found ("meeting-detected") or, for an application set to auto-record,
// "meeting-auto-record". An application is acted on only when it differs
// from the previous find and from the last one acted on, and when the
// cool-down (at least 15 s) since the last action has passed; three empty
// scans in a row forget both.
//
// The reminder looks once a minute; from an hour of recording on, and every
// half hour after, it shows a native notification.
//
// The decisions are pure functions (plan_cycle, after_scan,
// reminder_tick); the tasks around them take their time, clock, files,
// scan and outputs from a DetectionWorld, so tests run them on fake ones.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "app/preferences.h"
#include "app/tasks.h"
#include "desktop/notification_rules.h"
#include "desktop/video_app_detector.h"

namespace vantrel::desktop {

inline constexpr const char* kMeetingDetectedEvent = "meeting-detected";
inline constexpr const char* kMeetingAutoRecordEvent = "meeting-auto-record";
inline constexpr const char* kReminderTitle = "Toujours là ?";
inline constexpr const char* kReminderBody = "Enregistrement en cours depuis 1h — Pensez à sauvegarder.";

// What the loop remembers between cycles.
struct DetectionLoopState {
    std::optional<std::string> last_seen_app;      // what the latest scan that found something found
    std::optional<std::string> last_notified_app;  // the application last offered or auto-recorded
    std::uint32_t miss_count = 0;                  // scans in a row that found nothing
    friend bool operator==(const DetectionLoopState&, const DetectionLoopState&) = default;
};

struct DetectionTimings {
    std::chrono::steady_clock::duration first_delay = std::chrono::seconds(5);
    std::chrono::steady_clock::duration between_cycles = std::chrono::seconds(2);
    // The shortest time between two actions, whatever the user's cool-down.
    std::uint64_t minimum_gap_secs = 15;
    // No scan while the detector is at most this old.
    std::uint64_t startup_grace_secs = 5;
    std::chrono::steady_clock::duration reminder_period = std::chrono::seconds(60);
};

// Whether a cycle scans: not while recording, not when notifications are
// not allowed, not in the detector's first seconds.
bool plan_cycle(bool recording, const DesktopPreferences& preferences, const RuleMoment& moment, std::uint64_t now_secs,
                std::uint64_t started_at_secs, const DetectionTimings& timings = {});

struct MeetingAction {
    enum class Kind { None, Offer, AutoRecord };
    Kind kind = Kind::None;
    std::string app;
    friend bool operator==(const MeetingAction&, const MeetingAction&) = default;
};

struct CycleOutcome {
    DetectionLoopState state;
    MeetingAction action;
    std::uint64_t last_notification_secs = 0;
};

// The state and action after a scan that found `found` (nothing: a miss).
CycleOutcome after_scan(const DetectionLoopState& state, const std::optional<std::string>& found,
                        std::uint64_t now_secs, std::uint64_t last_notification_secs,
                        const DesktopPreferences& preferences, const RuleMoment& moment,
                        const DetectionTimings& timings = {});

// One minute tick of the reminder: updates the recording's first-seen
// second (0 while none) and gives the whole minutes to remind of, if any
// (60, 90, 120, ...).
std::optional<std::uint64_t> reminder_tick(bool recording, std::uint64_t& recording_started_secs,
                                           std::uint64_t now_secs);

// Where the tasks take what they need.
struct DetectionWorld {
    app::TaskClock* clock = &app::steady_task_clock();
    std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
    // The local hour (0 to 23) at an instant.
    std::function<int(std::chrono::system_clock::time_point)> local_hour;
    std::function<DesktopPreferences()> load_preferences;
    // The meeting application in a call; run on a worker thread.
    std::function<std::optional<std::string>()> scan;
    // Sends an event with the application's name to the page.
    std::function<void(const char* event, const std::string& app)> emit;
    // Shows a native notification (title, body).
    std::function<void(const std::string& title, const std::string& body)> notify;
    DetectionTimings timings;
};

// The local hour of the system's time zone.
int system_local_hour(std::chrono::system_clock::time_point at);

// The task bodies; each runs until `stop`. The loop uses its own copy of
// the detector made with new_video_app_detector.
void run_detection_loop(const DetectionWorld& world, const VideoAppDetector& detector, std::stop_token stop);
void run_recording_reminder(const DetectionWorld& world, const VideoAppDetector& detector, std::stop_token stop);

}  // namespace vantrel::desktop
