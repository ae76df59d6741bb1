#pragma once

#include "commands/dispatcher.h"

namespace vantrel::commands {

// Registers every command the page may call.
void register_all_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
