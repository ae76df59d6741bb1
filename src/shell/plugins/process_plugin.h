#pragma once
// The process plug-in's commands: "plugin:process|restart" (restart_app)
// and "plugin:process|exit" ({code}, 0 when absent: the normal end through
// the GTK loop). Neither replies when it does what it was asked; a restart
// that cannot start the program again rejects with the system's text.
//
// The deep-link plug-in's "plugin:deep-link|get_current": the links the
// program was started with, or null when there were none.

#include <string>
#include <vector>

#include "shell/bridge/plugin_commands.h"

namespace vantrel::shell {

void add_process_plugin(PluginCommands& plugins);
void add_deep_link_plugin(PluginCommands& plugins, std::vector<std::string> start_links);

}  // namespace vantrel::shell
