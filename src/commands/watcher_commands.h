#pragma once
// The commands of the recording watchers and of the wake monitor:
// dismiss_end_of_meeting_suggestion and get_last_wake_ms.

#include "commands/dispatcher.h"

namespace vantrel::commands {

void register_watcher_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
