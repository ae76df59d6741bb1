#pragma once
// read_dropped_audio_file {path}: the bytes of an audio file dragged onto the
// window, up to 500 MiB, read on the serial lane (never on the calling GTK
// thread).

#include <string>

#include "commands/dispatcher.h"

namespace vantrel::commands {

// The file's bytes as the reply. With the caller's send_file, the checked,
// opened file goes there and its answer is the reply; without, the reply is
// an array of numbers 0 to 255, filled while the file is read.
CommandReply dropped_audio_file_reply(const CallContext& call, const std::string& path);
CommandReply dropped_audio_file_reply(const std::string& path);

void register_dropped_file_command(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
