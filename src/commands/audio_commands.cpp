/*
 * Connects the page's audio commands to the recording module. Device list, levels and health
 * counters come from free functions and need no object, while the two permission commands work on
 * one shared SystemAudioAccess.
 */
#include "commands/audio_commands.h"

#include <memory>

#include "recording/capture_state.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"

namespace vantrel::commands {

void register_audio_commands(CommandDispatcher& dispatcher,
                             std::shared_ptr<recording::SystemAudioAccess> system_audio) {
    dispatcher.add<>("list_audio_devices", CommandKind::Sync, {},
                     []() -> CommandReply { return recording::to_json(recording::list_audio_devices()); });
    dispatcher.add<>("get_mic_audio_level", CommandKind::Sync, {},
                     []() -> CommandReply { return recording::float32_json(recording::mic_audio_level()); });
    dispatcher.add<>("get_system_audio_level", CommandKind::Sync, {},
                     []() -> CommandReply { return recording::float32_json(recording::system_audio_level()); });
    dispatcher.add<>("get_recording_health_counters", CommandKind::Sync, {},
                     []() -> CommandReply { return recording::to_json(recording::get_recording_health_counters()); });
    // The pointer is captured by value, so the capture object lives as long as the dispatcher
    // keeps this command. It must not be null, since nothing checks it before use.
    dispatcher.add<>("has_system_audio_permission", CommandKind::Sync, {},
                     [system_audio]() -> CommandReply { return system_audio->has_system_audio_permission(); });
    dispatcher.add<>("request_system_audio_permission", CommandKind::Sync, {}, [system_audio]() -> CommandReply {
        auto answer = system_audio->request_system_audio_access();
        // The page receives a failure as the error's text only. Without an error, the reply is the
        // access answer itself, so a refusal can reach the page as an ordinary value.
        if (!answer) return std::unexpected(answer.error().text());
        return *answer;
    });
}

}  // namespace vantrel::commands
