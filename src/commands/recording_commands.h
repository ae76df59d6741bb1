#pragma once
// The page's recording commands on the shared state:
//   start_record {mode, token, title}, stop_record {token, title},
//   cancel_record, get_status,
//   start_system_audio, stop_system_audio   (task commands)
//   pause_record, resume_record, is_paused    (synchronous)

#include <memory>

#include "commands/dispatcher.h"
#include "flows/app_state.h"

namespace vantrel::commands {

void register_recording_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state);

}  // namespace vantrel::commands
