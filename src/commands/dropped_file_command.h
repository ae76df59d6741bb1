#pragma once
// read_dropped_audio_file {path}: the bytes of an audio file dragged onto the
// window, up to 500 MiB, read on the serial lane (never on the calling GTK
// thread). Only a path of the last drop on the window is read: any other is
// refused with "Fichier non déposé sur la fenêtre: {path}", so that the
// page cannot read the user's other files through it. (The page's import
// dialog reads its choice through the web view's own file chooser, not
// through this command.)

#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"

namespace vantrel::commands {

// The file's bytes as the reply (the command's, once the path was found
// among the last drop's). With the caller's send_file, the checked, opened
// file goes there and its answer is the reply; without, the reply is an
// array of numbers 0 to 255, filled while the file is read.
CommandReply dropped_audio_file_reply(const CallContext& call, const std::string& path);
CommandReply dropped_audio_file_reply(const std::string& path);

void register_dropped_file_command(CommandDispatcher& dispatcher);

// The paths of a drop, as its window event gives them to the page: from now
// on the only ones the command reads (those of any drop before are
// forgotten). Any thread.
void remember_dropped_paths(std::vector<std::string> paths);
// Whether `path` is, byte for byte, one of the last drop's paths.
bool is_dropped_path(std::string_view path);

}  // namespace vantrel::commands
