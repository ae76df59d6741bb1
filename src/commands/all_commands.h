#pragma once

#include <memory>

#include "commands/dispatcher.h"
#include "flows/app_state.h"

namespace vantrel::commands {

// Registers every command the page may call, with the shared state their
// bodies work on.
void register_all_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state);

}  // namespace vantrel::commands
