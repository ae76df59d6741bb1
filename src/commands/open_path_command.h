#pragma once
// open_path_in_finder {path}: shows a file or folder in the desktop's file
// manager, selected in its folder; when the session has no file manager
// service, opens the folder that holds it with the desktop's opener.
// Rejects with "Chemin introuvable : {path}" when the path's attributes
// cannot be read. Runs off the calling thread (the session bus may be slow).

#include <expected>
#include <string>

#include "commands/dispatcher.h"

namespace vantrel::commands {

std::expected<void, std::string> open_path_in_finder(const std::string& path);

void register_open_path_command(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
