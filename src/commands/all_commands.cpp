#include "commands/all_commands.h"

#include "commands/audio_commands.h"
#include "commands/foundation_commands.h"

namespace vantrel::commands {

void register_all_commands(CommandDispatcher& dispatcher) {
    register_foundation_commands(dispatcher);
    register_audio_commands(dispatcher);
}

}  // namespace vantrel::commands
