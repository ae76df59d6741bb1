#pragma once
// The page's notice, permission and system commands whose bodies are the
// command layer's own:
//   notify_frontend_ready, get_session_nonce, quick_online_check,
//   send_native_notification {title, body, identifier?},
//   cancel_native_notification {identifier},
//   schedule_native_notification {title, body, identifier, fireInSeconds},
//   get_available_disk_space_mb (synchronous);
//   request_notif_permission, notify_mic_activity {appName?},
//   tcc_status {kind} (tasks).
// The three notification commands take their arguments and do nothing with
// them: the program's own notices go through the notifier.

#include <memory>

#include "flows/app_state.h"
#include "commands/dispatcher.h"

namespace vantrel::commands {

void register_notice_commands(CommandDispatcher& dispatcher, std::shared_ptr<AppState> state);

}  // namespace vantrel::commands
