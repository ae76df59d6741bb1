#pragma once
// The event plug-in: "plugin:event|listen" (gives the page an id for its
// listener), "plugin:event|unlisten", and "plugin:event|emit", which sends
// the page's event to every window, its own included. Every window receives
// every event; each page's bridge keeps its own listeners.

#include <memory>

#include "shell/bridge/event_fanout.h"
#include "shell/bridge/plugin_commands.h"

namespace vantrel::shell {

void add_event_plugin(PluginCommands& plugins, std::shared_ptr<EventFanOut> events);

}  // namespace vantrel::shell
