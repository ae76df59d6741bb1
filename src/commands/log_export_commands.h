#pragma once

#include "commands/dispatcher.h"

namespace vantrel::commands {

// log_export: the diagnostic text, or "logging non initialisé".
void register_log_export_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
