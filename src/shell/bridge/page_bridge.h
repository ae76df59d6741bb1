#pragma once
// What every window's page shares: the launch's secret and the bridge script
// made with it (followed by the plug-ins' page scripts), the plug-in
// commands, the router of the page's calls and the fan-out of events, the
// files waiting to be fetched as replies (served on the application scheme
// by the latest bridge made). Lives on the GTK thread for as long as any
// window.

#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "config/capability_table.h"
#include "shell/bridge/bridge_script.h"
#include "shell/bridge/bridge_secret.h"
#include "shell/bridge/event_fanout.h"
#include "shell/bridge/file_replies.h"
#include "shell/bridge/invoke_router.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/gtk/window_registry.h"
#include "shell/plugins/http_plugin.h"

namespace vantrel::shell {

class PageBridge {
public:
    PageBridge(const commands::CommandDispatcher& dispatcher, const config::CapabilityTable& table,
               std::shared_ptr<EventFanOut> events, BridgeSecret secret, HttpPluginSettings http = {});
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    const std::string& script() const { return script_; }
    const InvokeRouter& router() const { return router_; }
    EventFanOut& events() { return *events_; }
    // Later plug-ins add their bodies here, before the first window opens.
    PluginCommands& plugins() { return plugins_; }
    WindowRegistry& windows() { return windows_; }
    FileReplies& file_replies() { return *file_replies_; }

private:
    BridgeSecret secret_;
    std::string script_;
    std::shared_ptr<EventFanOut> events_;
    std::shared_ptr<FileReplies> file_replies_;
    WindowRegistry windows_;
    PluginCommands plugins_;
    InvokeRouter router_;
};

}  // namespace vantrel::shell
