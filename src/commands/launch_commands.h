#pragma once
// The page's questions about this launch of the program and the computer it
// runs on (all synchronous):
//   notify_frontend_ready        the page is mounted (commands/frontend_ready.h)
//   get_session_nonce            128 random bits, the same for the whole launch
//   quick_online_check           the connectivity checks' last answer
//   get_available_disk_space_mb  the free room of the data folder's disk

#include <memory>

#include "commands/dispatcher.h"
#include "flows/app_state.h"

namespace vantrel::commands {

void register_launch_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state);

}  // namespace vantrel::commands
