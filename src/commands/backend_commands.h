#pragma once
// The page's commands whose bodies are the backend client's.

#include "commands/dispatcher.h"

namespace vantrel::commands {

void register_backend_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
