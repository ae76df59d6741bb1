#pragma once
// take_recovery_summary (a task command): what the start-up recovery of
// orphan recordings left for the page, once.

#include <memory>

#include "commands/dispatcher.h"
#include "flows/app_state.h"

namespace vantrel::commands {

void register_recovery_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state);

}  // namespace vantrel::commands
