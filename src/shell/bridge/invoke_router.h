#pragma once
// Where one call of a page goes. The message is the page's {cmd, args,
// secret}; it counts as coming from the application's own page only when it
// carries the launch's secret and its view shows the application origin.
// Every call then goes through the access decision: refused calls get its
// text and run nothing; allowed plug-in keys go to their body, the program's
// own commands to the dispatcher. Exactly one reply per call. A command
// whose reply is a file's bytes leaves the file with `file_replies`, and
// the page fetches the bytes from there (page_reply.h).

#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "config/capability_table.h"
#include "shell/bridge/bridge_secret.h"
#include "shell/bridge/file_replies.h"
#include "shell/bridge/plugin_commands.h"

namespace vantrel::shell {

// What a page gets for a message that is not {cmd: text, ...}.
inline constexpr std::string_view kInvalidMessageText = "invalid invoke message";

class InvokeRouter {
public:
    InvokeRouter(const commands::CommandDispatcher& dispatcher, const config::CapabilityTable& table,
                 const PluginCommands& plugins, const BridgeSecret& secret, std::shared_ptr<FileReplies> file_replies)
        : dispatcher_(dispatcher),
          table_(table),
          plugins_(plugins),
          secret_(secret),
          file_replies_(std::move(file_replies)) {}

    // `message_text` is the message as JSON text; `view_on_app_origin` says
    // whether the calling view's current page is on the application origin.
    // Runs on the GTK thread.
    void route(std::string_view message_text, const std::string& window_label, bool view_on_app_origin,
               commands::ReplyFn reply) const;

private:
    const commands::CommandDispatcher& dispatcher_;
    const config::CapabilityTable& table_;
    const PluginCommands& plugins_;
    const BridgeSecret& secret_;
    std::shared_ptr<FileReplies> file_replies_;
};

// Whether `uri` is on the application origin (vantrel-app://localhost).
bool is_app_origin_uri(std::string_view uri);

}  // namespace vantrel::shell
