#pragma once
// The page's notice and permission commands whose bodies are the command
// layer's own:
//   send_native_notification {title, body, identifier?},
//   cancel_native_notification {identifier},
//   schedule_native_notification {title, body, identifier, fireInSeconds}
//   (synchronous); request_notif_permission, notify_mic_activity {appName?},
//   tcc_status {kind} (tasks).
// The three notification commands take their arguments and do nothing with
// them: the program's own notices go through the notifier.

#include "commands/dispatcher.h"

namespace vantrel::commands {

void register_notice_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
