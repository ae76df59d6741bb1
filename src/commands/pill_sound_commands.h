#pragma once
// The floating pill's sound setting, which needs no window: the page reads
// it and plays the sounds itself.

#include "commands/dispatcher.h"

namespace vantrel::commands {

void register_pill_sound_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
