#pragma once
// Meeting detection for the page, and the detection tasks:
//   get_active_call_state, get_active_video_app
//   silence_app_notifications {appName}, unsilence_app_notifications {appName}
//   snooze_app_notifications {appName, minutes?}, record_notification_decline {appName}
// All synchronous. The four rule commands refuse an empty (or blank)
// application name: such an entry would match every application.

#include <memory>

#include "commands/dispatcher.h"
#include "desktop/detection_loop.h"
#include "flows/app_state.h"

namespace vantrel::commands {

// Minutes a snooze lasts when the page names none.
inline constexpr std::int64_t kDefaultSnoozeMinutes = 15;

void register_detection_commands(CommandDispatcher& dispatcher, std::shared_ptr<desktop::DesktopMeetingApps> apps);

// The world of the detection tasks on the real desktop: the preferences of
// the data folder, the state's meeting scan, events to the page and the
// state's notifier.
desktop::DetectionWorld live_detection_world(const std::shared_ptr<flows::AppState>& state);

// Starts the detection loop and the recording reminder as named tasks,
// with a detector of their own that shares the state's recording flag.
void start_meeting_detection(const std::shared_ptr<flows::AppState>& state, desktop::DetectionWorld world);

}  // namespace vantrel::commands
