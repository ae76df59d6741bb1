#pragma once
// "plugin:shell|open": hands a URL of the page ({path}) to the desktop's
// opener (xdg-open, started with an argument vector, never through a
// shell). Only a URL that matches config::kShellOpenPattern as a whole is
// opened; any other is refused with shell_open_refused_text.
//
// The plug-in's page script sends links to outside pages there: a click on
// a link whose target is "_blank" and whose address begins with "http://",
// "https://", "mailto:" or "tel:" asks "plugin:shell|open" for it (whose
// checks and the window's capabilities then decide) and is cancelled, so
// that such links open in the desktop's own programs, never in the window.
// Any other new-window request stays without a view (navigation_policy.h).

#include <string>
#include <string_view>

#include "shell/bridge/plugin_commands.h"

namespace vantrel::shell {

std::string shell_open_refused_text(std::string_view url);
bool may_open_url(std::string_view url);

void add_shell_plugin(PluginCommands& plugins);

// The plug-in's page script; it runs after the bridge script, in the pages
// that have the bridge.
std::string_view shell_page_script();

}  // namespace vantrel::shell
