#include "commands/all_commands.h"

namespace vantrel::commands {

void register_all_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher;
}

}  // namespace vantrel::commands
