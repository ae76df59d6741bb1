/*
 * Connects the web pages to the program's commands: the constructor sets up the router with the
 * plug-in table, then registers the event, shell, notification, app and window plug-ins in that
 * table.
 */
#include "shell/page_bridge.h"

#include "shell/app_scheme.h"
#include "shell/event_plugin.h"
#include "shell/notification_plugin.h"
#include "shell/shell_plugin.h"
#include "shell/window_plugin.h"

namespace vantrel::shell {

// The secret argument is moved into secret_, so the later initialisers read the member instead.
PageBridge::PageBridge(const commands::CommandDispatcher& dispatcher, const config::CapabilityTable& table,
                       std::shared_ptr<EventFanOut> events, BridgeSecret secret)
    : secret_(std::move(secret)),
      script_(bridge_script(secret_)),
      events_(std::move(events)),
      file_replies_(std::make_shared<FileReplies>()),
      router_(dispatcher, table, plugins_, secret_, file_replies_) {
    serve_file_replies(file_replies_);
    add_event_plugin(plugins_, events_);
    add_shell_plugin(plugins_);
    add_notification_plugin(plugins_, std::make_shared<platform::DesktopNotifier>());
    add_app_plugin(plugins_);
    add_window_plugin(plugins_, windows_);
}

}  // namespace vantrel::shell
