#include "commands/all_commands.h"

#include "commands/audio_commands.h"
#include "commands/backend_commands.h"
#include "commands/foundation_commands.h"
#include "commands/preferences_commands.h"
#include "commands/queue_commands.h"

namespace vantrel::commands {

void register_all_commands(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue) {
    register_foundation_commands(dispatcher);
    register_preferences_commands(dispatcher);
    register_backend_commands(dispatcher);
    register_queue_commands(dispatcher, std::move(queue));
    register_audio_commands(dispatcher);
}

}  // namespace vantrel::commands
