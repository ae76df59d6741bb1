#pragma once

#include "commands/dispatcher.h"

namespace vantrel::commands {

// log_write {level, message}, startup_mark {label}, get_startup_profile.
void register_foundation_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
