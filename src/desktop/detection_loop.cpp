/*
 * Two polling tasks share one VideoAppDetector: the first turns scan results into offers or
 * automatic recordings, the second reminds of a long recording. A detection cycle reads the wall
 * clock once, lets plan_cycle decide whether to scan, hands the find to after_scan and keeps the
 * state that comes back before acting on it. The time of the last action lives in the detector,
 * not in that state, so it is passed in and stored back separately. Both loops end when sleep_for
 * returns false.
 */
#include "desktop/detection_loop.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "app/console.h"
#include "app/utc_time.h"

namespace vantrel::desktop {
namespace {

using std::chrono::duration_cast;

std::uint64_t epoch_secs(std::chrono::system_clock::time_point at) {
    const auto secs = duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    // A time before 1970 counts as 0, since a negative count cast to unsigned would become a huge
    // second.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point at) {
    return duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// When the wall clock is set back, now can lie before then; 0 is returned instead of a wrapped
// difference, so 100 against 130 reads as no time passed.
std::uint64_t secs_since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

RuleMoment moment_of(const DetectionWorld& world, std::chrono::system_clock::time_point at) {
    return RuleMoment{epoch_ms(at), world.local_hour(at)};
}

// The scan on a thread of its own, waited for: a scan that dies of a fault
// found nothing.
std::optional<std::string> scan_on_worker(const DetectionWorld& world) {
    // Written by the worker through a reference and read only after join, so it needs no lock.
    std::optional<std::string> found;
    app::SupervisedThread worker("meeting-scan", [&](std::stop_token) { found = world.scan(); });
    if (!worker.join()) return std::nullopt;
    return found;
}

// The offer itself is shown by the page on "meeting-detected"; the desktop
// side only says that it was made.
void notify_meeting_detected(const std::string& app) {
    app::print_out(fmt::format("[DETECTION-NOTIF] 🔔 Proposition d'enregistrement: {}", app));
    app::print_out(fmt::format("[NOTIF-WIN] Meeting detected (notif frontend): {}", app));
    app::print_out(fmt::format("[DETECTION-NOTIF] ✅ Proposition transmise: {}", app));
}

}  // namespace

bool plan_cycle(bool recording, const DesktopPreferences& preferences, const RuleMoment& moment, std::uint64_t now_secs,
                std::uint64_t started_at_secs, const DetectionTimings& timings) {
    if (recording) return false;
    if (!notifications_allowed_now(preferences, moment)) return false;
    // Strictly greater: started at 100 with a grace of 5, second 105 does not scan yet and 106
    // does.
    return secs_since(now_secs, started_at_secs) > timings.startup_grace_secs;
}

CycleOutcome after_scan(const DetectionLoopState& state, const std::optional<std::string>& found,
                        std::uint64_t now_secs, std::uint64_t last_notification_secs,
                        const DesktopPreferences& preferences, const RuleMoment& moment,
                        const DetectionTimings& timings) {
    CycleOutcome outcome{state, {}, last_notification_secs};
    DetectionLoopState& next = outcome.state;
    if (!found) {
        if (next.miss_count < UINT32_MAX) ++next.miss_count;
        // The third miss clears both names and the counter, so the same application counts as new
        // when found again. One or two misses keep the names, and a short gap in a call brings no
        // second offer.
        if (next.miss_count >= 3) next = DetectionLoopState{};
        return outcome;
    }
    const std::string& app = *found;
    next.miss_count = 0;
    // An empty optional differs from any name, so the first find after a start or a reset passes
    // both comparisons.
    const bool changed = next.last_seen_app != app;
    const bool not_last_notified = next.last_notified_app != app;
    // The user's cool-down can lengthen the gap but not shorten it: 5 gives 15, 60 gives 60.
    const std::uint64_t gap = std::max<std::uint64_t>(timings.minimum_gap_secs, preferences.notification_cooldown_secs);
    const bool cooled_down = secs_since(now_secs, last_notification_secs) >= gap;
    if (changed && not_last_notified && cooled_down && should_notify_app(preferences, app, moment)) {
        const bool always = auto_record_mode(preferences, app) == AutoRecordMode::Always;
        outcome.action = MeetingAction{always ? MeetingAction::Kind::AutoRecord : MeetingAction::Kind::Offer, app};
        outcome.last_notification_secs = now_secs;
        next.last_notified_app = app;
    }
    // Remembered even when nothing was done. An application first seen during the cool-down
    // therefore counts as unchanged in the following cycles.
    next.last_seen_app = app;
    return outcome;
}

std::optional<std::uint64_t> reminder_tick(bool recording, std::uint64_t& recording_started_secs,
                                           std::uint64_t now_secs) {
    if (!recording) {
        recording_started_secs = 0;
        return std::nullopt;
    }
    if (recording_started_secs == 0) {
        // The start is the first tick that saw the recording, not its real beginning; 0 stands for
        // no recording.
        recording_started_secs = now_secs;
        return std::nullopt;
    }
    const std::uint64_t elapsed = secs_since(now_secs, recording_started_secs);
    const std::uint64_t minutes = elapsed / 60;
    // The first test also keeps the unsigned subtraction from wrapping. 3600 s gives 60 minutes
    // and reminds, 3660 s gives 61 and does not, 5400 s gives 90 and does.
    if (elapsed >= 3600 && (minutes - 60) % 30 == 0) return minutes;
    return std::nullopt;
}

int system_local_hour(std::chrono::system_clock::time_point at) {
    const std::string text = app::format_local_time(at, "%H");
    int hour = 0;
    std::from_chars(text.data(), text.data() + text.size(), hour);
    return hour;
}

void run_detection_loop(const DetectionWorld& world, const VideoAppDetector& detector, std::stop_token stop) {
    app::TaskClock& clock = *world.clock;
    if (!clock.sleep_for(stop, world.timings.first_delay)) return;
    app::print_out("✅ Détection visioconférence démarrée (polling 2s)");
    DetectionLoopState state;
    while (clock.sleep_for(stop, world.timings.between_cycles)) {
        // Skipped before anything is loaded, with the state untouched, so the remembered names
        // outlive a recording.
        if (detector.recording_in_progress->load()) continue;
        // Read again in each cycle, so a changed setting applies without a restart.
        const DesktopPreferences preferences = world.load_preferences();
        const auto wall = world.wall_now();
        const RuleMoment moment = moment_of(world, wall);
        const std::uint64_t now_secs = epoch_secs(wall);
        if (!plan_cycle(false, preferences, moment, now_secs, detector.started_at_secs, world.timings)) continue;

        const std::optional<std::string> found = scan_on_worker(world);
        app::print_out(fmt::format("[DETECTION] Cycle — résultat: {}", app::debug_form(found)));
        // now_secs was taken before the scan, so the cool-down counts from the start of the cycle
        // however long the scan took.
        CycleOutcome outcome = after_scan(state, found, now_secs, detector.last_notification_secs->load(), preferences,
                                          moment, world.timings);
        // Only the state member is moved out; the action read below is still intact.
        state = std::move(outcome.state);
        const MeetingAction& action = outcome.action;
        if (action.kind == MeetingAction::Kind::Offer) {
            app::print_out(
                fmt::format("[DETECTION] 🎙️ {} détecté: {} — envoi notification", "Changement", action.app));
            notify_meeting_detected(action.app);
            detector.last_notification_secs->store(outcome.last_notification_secs);
            world.emit(kMeetingDetectedEvent, action.app);
        } else if (action.kind == MeetingAction::Kind::AutoRecord) {
            app::print_out(fmt::format("[DETECTION] 🎙️ {} détecté: {} — AUTO-RECORD (mode=Always)",
                                       "Changement", action.app));
            world.emit(kMeetingAutoRecordEvent, action.app);
            detector.last_notification_secs->store(outcome.last_notification_secs);
        }
    }
}

void run_recording_reminder(const DetectionWorld& world, const VideoAppDetector& detector, std::stop_token stop) {
    std::uint64_t recording_started_secs = 0;
    while (world.clock->sleep_for(stop, world.timings.reminder_period)) {
        const bool recording = detector.recording_in_progress->load();
        // Called on idle ticks too, because that is what clears the start time between two
        // recordings.
        const auto minutes = reminder_tick(recording, recording_started_secs, epoch_secs(world.wall_now()));
        if (!minutes) continue;
        app::print_out(fmt::format("⏱️ Enregistrement en cours depuis {}min", *minutes));
        world.notify(kReminderTitle, kReminderBody);
    }
}

}  // namespace vantrel::desktop
