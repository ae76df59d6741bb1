#pragma once
// The notification plug-in's commands the page uses:
// "plugin:notification|is_permission_granted" (true while a notification
// service owns its name on the session bus, asked without waiting on the GTK
// thread), "plugin:notification|request_permission" ("granted") and
// "plugin:notification|notify" ({options: {title, body}}), handed to the
// notifier, which never waits: the call replies at once.
//
// The app plug-in's "plugin:app|version" replies with the program's version.

#include <memory>
#include <optional>
#include <string>

#include "platform/notifications.h"
#include "shell/bridge/plugin_commands.h"

namespace vantrel::shell {

// `bus_address`: the bus the check asks; by default the session bus.
void add_notification_plugin(PluginCommands& plugins, std::shared_ptr<platform::Notifier> notifier,
                             std::optional<std::string> bus_address = std::nullopt);
void add_app_plugin(PluginCommands& plugins);

}  // namespace vantrel::shell
