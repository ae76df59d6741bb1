#pragma once
// "plugin:shell|open": hands a URL of the page ({path}) to the desktop's
// opener (xdg-open, started with an argument vector, never through a
// shell). Only a URL that matches config::kShellOpenPattern as a whole is
// opened; any other is refused with shell_open_refused_text.

#include <string>
#include <string_view>

#include "shell/plugin_commands.h"

namespace vantrel::shell {

std::string shell_open_refused_text(std::string_view url);
bool may_open_url(std::string_view url);

void add_shell_plugin(PluginCommands& plugins);

}  // namespace vantrel::shell
