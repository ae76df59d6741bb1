#pragma once

#include <memory>

#include "commands/dispatcher.h"
#include "recording/loopback_capture.h"

namespace vantrel::commands {

// list_audio_devices, get_mic_audio_level, get_system_audio_level,
// get_recording_health_counters, has_system_audio_permission,
// request_system_audio_permission (on the application state's capture object).
void register_audio_commands(CommandDispatcher& dispatcher, std::shared_ptr<recording::SystemAudioAccess> system_audio);

}  // namespace vantrel::commands
