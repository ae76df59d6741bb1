#include "shell/bridge/page_bridge.h"

#include "app/console.h"
#include "shell/bridge/app_scheme.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/event_plugin.h"
#include "shell/plugins/fs_plugin.h"
#include "shell/plugins/http_plugin.h"
#include "shell/plugins/notification_plugin.h"
#include "shell/plugins/shell_plugin.h"
#include "shell/plugins/window_plugin.h"

namespace vantrel::shell {

PageBridge::PageBridge(const commands::CommandDispatcher& dispatcher, const config::CapabilityTable& table,
                       std::shared_ptr<EventFanOut> events, BridgeSecret secret, HttpPluginSettings http)
    : secret_(std::move(secret)),
      // The bridge first: the plug-ins' page scripts use it.
      script_(bridge_script(secret_) + "\n" + std::string(shell_page_script())),
      events_(std::move(events)),
      file_replies_(std::make_shared<FileReplies>()),
      router_(dispatcher, table, plugins_, secret_, file_replies_) {
    serve_file_replies(file_replies_);
    add_event_plugin(plugins_, events_);
    add_shell_plugin(plugins_);
    // Without it the page's HTTP commands answer that they are not available.
    if (auto added = add_http_plugin(plugins_, std::move(http), page_channel_sender(windows_)); !added)
        app::print_err("[HTTP] ❌ Requêtes de la page indisponibles : " + added.error());
    add_notification_plugin(plugins_, std::make_shared<platform::DesktopNotifier>());
    add_app_plugin(plugins_);
    add_window_plugin(plugins_, windows_);
    // The save dialog's choice is where the file plug-in may then write.
    auto saved_paths = std::make_shared<SavedPaths>();
    add_dialog_plugin(plugins_, windows_, saved_paths);
    add_fs_plugin(plugins_, saved_paths);
}

}  // namespace vantrel::shell
