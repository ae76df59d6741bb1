#pragma once

#include "commands/dispatcher.h"

namespace vantrel::commands {

// list_audio_devices, get_mic_audio_level, get_system_audio_level,
// get_recording_health_counters, has_system_audio_permission,
// request_system_audio_permission.
void register_audio_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
