#pragma once
// The page's recording commands on the shared state:
//   start_record {mode, token, title}, stop_record {token, title},
//   cancel_record, get_status,
//   start_system_audio, stop_system_audio   (task commands)
//   pause_record, resume_record, is_paused    (synchronous)

#include <memory>
#include <stop_token>

#include "commands/app_state.h"
#include "commands/dispatcher.h"

namespace vantrel::commands {

void register_recording_commands(CommandDispatcher& dispatcher, std::shared_ptr<AppState> state);

// The task "upload-queue-after-stop" that a successful stop starts: when the
// connectivity probe says online, one queue run (process_queue), whose error
// is only printed; offline, the job waits for the background sync. It runs
// as a supervised task of its own, never on the command workers.
void upload_queue_after_stop(const std::shared_ptr<AppState>& state, std::stop_token stop);

}  // namespace vantrel::commands
