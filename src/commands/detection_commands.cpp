/*
 * Answers the page's questions about calls and video apps, edits the notification rules in the
 * stored preferences, and starts the background detection tasks. The two queries ask the shared
 * meeting-apps object and reply null when it has nothing. The rule commands check the name and
 * then go through edit_preferences, which loads, edits and saves within one call. The tasks do not
 * use the dispatcher: they work through the callbacks gathered in live_detection_world, and
 * start_meeting_detection gives both tasks the same set.
 */
#include "commands/detection_commands.h"

#include <algorithm>

#include "app/data_dir_location.h"
#include "app/event_sink.h"
#include "app/preferences.h"
#include "app/tasks.h"
#include "desktop/notification_rules.h"

namespace vantrel::commands {
namespace {

// Takes the clock once and derives both values from it, so the milliseconds and the local hour
// describe the same instant even when the hour is just changing.
desktop::RuleMoment moment_now() {
    const auto now = std::chrono::system_clock::now();
    return desktop::RuleMoment{std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
                               desktop::system_local_hour(now)};
}

// True for an empty string too, since all_of holds on an empty range. The range '\t' to '\r'
// covers tab, line feed, vertical tab, form feed and carriage return; whitespace outside ASCII
// does not count as blank.
bool blank(const std::string& text) {
    return std::ranges::all_of(text, [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Loads the preferences of the data folder, applies `edit` and saves the
// whole record (atomically: the detection loop never reads a torn file).
template <typename Edit>
CommandReply edit_preferences(Edit&& edit) {
    auto folder = app::data_dir_location();
    if (!folder) return std::unexpected(std::string("no data dir"));
    app::DesktopPreferences preferences = app::load_preferences(*folder);
    // The edit changes only this local record and makes the reply. The reply is held back until
    // the save has succeeded, so a failed save rejects the call instead of reporting a change that
    // was not stored.
    Json reply = edit(preferences);
    auto saved = app::save_preferences(*folder, preferences);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return reply;
}

// A rule command: refuses a blank name, else edits the preferences.
template <typename Edit>
void add_rule_command(CommandDispatcher& dispatcher, const char* name, Edit edit) {
    // The stored body keeps `name` as a bare pointer, so callers must pass a string literal or
    // another string that lives as long as the dispatcher. `edit` is copied into the body.
    dispatcher.add<std::string>(name, CommandKind::Sync, {"appName"}, [name, edit](std::string app) -> CommandReply {
        if (blank(app)) return std::unexpected(invalid_args("appName", name, "the application name is empty"));
        return edit_preferences([&](app::DesktopPreferences& preferences) { return edit(preferences, app); });
    });
}

}  // namespace

// Each query body holds its own shared_ptr, which keeps the meeting-apps object alive as long as
// the command is registered.
void register_detection_commands(CommandDispatcher& dispatcher, std::shared_ptr<desktop::DesktopMeetingApps> apps) {
    dispatcher.add<>("get_active_call_state", CommandKind::Sync, {}, [apps]() -> CommandReply {
        auto call = apps->get_active_call_state();
        // A null reply is a success with no call to show, not a rejection.
        if (!call) return nullptr;
        return desktop::to_json(*call);
    });
    dispatcher.add<>("get_active_video_app", CommandKind::Sync, {}, [apps]() -> CommandReply {
        auto app = apps->get_active_video_app();
        if (!app) return nullptr;
        return Json(std::move(*app));
    });

    add_rule_command(dispatcher, "silence_app_notifications",
                     [](app::DesktopPreferences& preferences, const std::string& app) {
                         desktop::silence_app(preferences, app);
                         // A default-made Json is null, which the page receives as plain success.
                         return Json();
                     });
    add_rule_command(dispatcher, "unsilence_app_notifications",
                     [](app::DesktopPreferences& preferences, const std::string& app) {
                         desktop::unsilence_app(preferences, app);
                         return Json();
                     });
    add_rule_command(dispatcher, "record_notification_decline",
                     [](app::DesktopPreferences& preferences, const std::string& app) {
                         // Unlike its neighbours, this command passes the rule function's result
                         // on to the page.
                         return Json(desktop::record_decline(preferences, app, moment_now()));
                     });

    // Being constexpr, the pointer can be used inside the lambda below without a capture.
    constexpr const char* kSnooze = "snooze_app_notifications";
    dispatcher.add<std::string, std::optional<std::int64_t>>(
        kSnooze, CommandKind::Sync, {"appName", "minutes"},
        [](std::string app, std::optional<std::int64_t> minutes) -> CommandReply {
            if (blank(app)) return std::unexpected(invalid_args("appName", kSnooze, "the application name is empty"));
            return edit_preferences([&](app::DesktopPreferences& preferences) {
                // A missing or null "minutes" gives 15. Only absence is replaced: an explicit
                // number, 0 included, is passed on unchanged.
                desktop::snooze_app(preferences, app, minutes.value_or(kDefaultSnoozeMinutes), moment_now());
                return Json();
            });
        });
}

desktop::DetectionWorld live_detection_world(const std::shared_ptr<flows::AppState>& state) {
    desktop::DetectionWorld world;
    world.local_hour = desktop::system_local_hour;
    // Keeps no copy of the preferences: each call asks for them again.
    world.load_preferences = [] { return app::load_desktop_preferences(); };
    world.scan = [apps = state->meeting_apps] { return apps->detect_meeting_app(); };
    world.emit = [](const char* event, const std::string& app) { emit_event(event, Json(app)); };
    // Holds the whole state by shared_ptr, so the state lives at least as long as this world does.
    world.notify = [state](const std::string& title, const std::string& body) { state->notify(title, body); };
    return world;
}

// Both tasks outlive this call, so their lambdas own what they use: a shared pointer to the one
// constant world and a copy of the detector. Each gets its own stop token to end its loop.
void start_meeting_detection(const std::shared_ptr<flows::AppState>& state, desktop::DetectionWorld world) {
    const desktop::VideoAppDetector detector = state->detector.with(
        [](const desktop::VideoAppDetector& shared) { return desktop::new_video_app_detector(shared); });
    auto shared_world = std::make_shared<const desktop::DetectionWorld>(std::move(world));
    app::spawn_named_task("meeting-detection", [shared_world, detector](std::stop_token stop) {
        desktop::run_detection_loop(*shared_world, detector, stop);
    });
    app::spawn_named_task("recording-reminder", [shared_world, detector](std::stop_token stop) {
        desktop::run_recording_reminder(*shared_world, detector, stop);
    });
}

}  // namespace vantrel::commands
