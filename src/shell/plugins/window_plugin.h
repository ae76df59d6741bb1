#pragma once
// The window plug-in's commands the page's title bar uses:
// "plugin:window|start_dragging" (moves the calling window with the mouse,
// from the view's last button press) and
// "plugin:window|internal_toggle_maximize" (maximises or restores it).

#include "shell/bridge/plugin_commands.h"
#include "shell/gtk/window_registry.h"

namespace vantrel::shell {

inline constexpr std::string_view kNoPressText = "no mouse button press to drag the window from";
inline constexpr std::string_view kNoWindowText = "window not found";

void add_window_plugin(PluginCommands& plugins, WindowRegistry& windows);

}  // namespace vantrel::shell
