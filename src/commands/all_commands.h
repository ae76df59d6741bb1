#pragma once

#include <memory>

#include "commands/dispatcher.h"
#include "queue/queue_handle.h"

namespace vantrel::commands {

// Registers every command the page may call, with the subsystems' state
// their bodies work on.
void register_all_commands(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue);

}  // namespace vantrel::commands
