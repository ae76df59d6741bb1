#pragma once
// The page's commands over the user's own data on this computer:
//   get_desktop_preferences, set_desktop_preferences {preferences}
//   secure_get {key}, secure_set {key, value}, secure_delete {key}
//   read_dropped_audio_file {path}
// All synchronous; read_dropped_audio_file runs on the serial lane.

#include <string>

#include "app/preferences.h"
#include "commands/dispatcher.h"
#include "platform/secret_store.h"

namespace vantrel::commands {

// A `DesktopPreferences` argument is read by the record's own rules
// (unknown keys skipped, missing keys filled, an array in field order).
template <>
struct ArgDecoder<app::DesktopPreferences> {
    static constexpr ArgType type = ArgType::Preferences;
    static std::expected<app::DesktopPreferences, std::string> decode(const Json& value) {
        return app::read_preferences(value);
    }
};

// The file's bytes as the reply. With the caller's send_file, the checked,
// opened file goes there and its answer is the reply; without, the reply is
// an array of numbers 0 to 255, filled while the file is read.
CommandReply dropped_audio_file_reply(const CallContext& call, const std::string& path);
CommandReply dropped_audio_file_reply(const std::string& path);

// Registers the commands above; the secure_* commands use `secrets`
// (the process's credential store when not given).
void register_preferences_commands(CommandDispatcher& dispatcher);
void register_preferences_commands(CommandDispatcher& dispatcher, platform::SecretStore& secrets);

}  // namespace vantrel::commands
