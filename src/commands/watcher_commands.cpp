/*
 * Lets the page dismiss the end-of-meeting suggestion, with null as the reply, and read the last
 * wake time, both by calling straight into the recording layer without captured state.
 */
#include "commands/watcher_commands.h"

#include "recording/power_monitor.h"
#include "recording/recording_watchers.h"

namespace vantrel::commands {

void register_watcher_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<>("dismiss_end_of_meeting_suggestion", CommandKind::Sync, {}, []() -> CommandReply {
        recording::dismiss_end_of_meeting_suggestion();
        return Json(nullptr);
    });
    dispatcher.add<>("get_last_wake_ms", CommandKind::Sync, {},
                     []() -> CommandReply { return Json(recording::get_last_wake_ms()); });
}

}  // namespace vantrel::commands
