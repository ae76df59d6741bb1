/*
 * Passes one dispatcher through the command groups in turn, giving each the part of the shared
 * state it needs: nothing, single members such as the queue, or the pointer to the whole AppState.
 */
#include "commands/all_commands.h"

#include "commands/audio_commands.h"
#include "commands/backend_commands.h"
#include "commands/detection_commands.h"
#include "commands/dropped_file_command.h"
#include "commands/export_job.h"
#include "commands/foundation_commands.h"
#include "commands/keyring_commands.h"
#include "commands/launch_commands.h"
#include "commands/log_export_commands.h"
#include "commands/notice_commands.h"
#include "commands/open_path_command.h"
#include "commands/pill_sound_commands.h"
#include "commands/preferences_commands.h"
#include "commands/queue_commands.h"
#include "commands/recording_commands.h"
#include "commands/recovery_commands.h"
#include "commands/tray_commands.h"
#include "commands/watcher_commands.h"

namespace vantrel::commands {

// `state` must not be null: its members are read here while registering, not only later when a
// command runs.
void register_all_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state) {
    register_foundation_commands(dispatcher);
    register_log_export_commands(dispatcher);
    register_open_path_command(dispatcher);
    register_preferences_commands(dispatcher);
    register_keyring_commands(dispatcher);
    register_dropped_file_command(dispatcher);
    register_pill_sound_commands(dispatcher);
    register_backend_commands(dispatcher);
    register_queue_commands(dispatcher, state->queue, state->stop_token());
    register_queue_run_commands(dispatcher, state);
    // This pointer leads to the `system_audio` member but shares ownership of the whole AppState,
    // so the member cannot be destroyed while a command still holds it. A separate owner for the
    // member's address would delete something it does not own.
    register_audio_commands(dispatcher, std::shared_ptr<recording::SystemAudioAccess>(state, &state->system_audio));
    register_watcher_commands(dispatcher);
    register_recovery_commands(dispatcher, state);
    register_export_job_command(dispatcher, state->queue, state->paths.audio_dir, state->stop_token());
    register_launch_commands(dispatcher, state);
    register_notice_commands(dispatcher);
    register_transcription_notice_commands(dispatcher, state);
    register_detection_commands(dispatcher, state->meeting_apps);
    // Has to stay last: it moves `state` away, and a registration placed after it would read a
    // null pointer.
    register_recording_commands(dispatcher, std::move(state));
}

}  // namespace vantrel::commands
