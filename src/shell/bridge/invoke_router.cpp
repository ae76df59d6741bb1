/*
 * Takes a page's message from text to its reply. route() checks and parses the text, works out
 * where the call came from, asks for the access decision, then hands the call to a plug-in body or
 * to the dispatcher. Each refusal on the way replies and returns at once, so nothing after it
 * runs.
 */
#include "shell/bridge/invoke_router.h"

#include "config/web_origins.h"

#include <cstdint>
#include <vector>

namespace vantrel::shell {

bool is_app_origin_uri(std::string_view uri) {
    if (!uri.starts_with(config::kAppOrigin)) return false;
    // The origin has to end here: an address whose host merely begins with the application's,
    // going on with ".other" for instance, is not on it.
    const std::string_view rest = uri.substr(config::kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void InvokeRouter::route(std::string_view message_text, const std::string& window_label, bool view_on_app_origin,
                         commands::ReplyFn reply) const {
    if (auto nesting = commands::check_request_nesting(message_text); !nesting) {
        reply(std::unexpected(nesting.error()));
        return;
    }
    // With exceptions turned off, malformed text gives a discarded value, which is_object()
    // refuses together with arrays and plain values.
    auto message = commands::Json::parse(message_text, nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        reply(std::unexpected(std::string(kInvalidMessageText)));
        return;
    }
    const std::string command = message["cmd"].get<std::string>();
    const auto secret = message.find("secret");
    const bool from_bridge = secret != message.end() && secret->is_string() &&
                             secret_.matches(secret->get_ref<const std::string&>());
    // A missing or wrong secret is not refused here: it lowers the origin to Other, and
    // decide_access gives the verdict.
    const auto origin = from_bridge && view_on_app_origin ? config::PageOrigin::Application : config::PageOrigin::Other;
    auto access = config::decide_access(table_, command, window_label, origin);
    if (!access) {
        reply(std::unexpected(std::move(access.error())));
        return;
    }
    commands::Json args = message.value("args", commands::Json::object());
    if (command.starts_with("plugin:")) {
        const PluginBody* body = plugins_.find(command);
        if (body == nullptr) {
            reply(std::unexpected(PluginCommands::no_body_text(command)));
            return;
        }
        (*body)(args, PluginCall{window_label, std::move(*access)}, std::move(reply));
        return;
    }
    // The reply function is kept for the not-found answer: dispatch leaves it
    // untouched when it returns false.
    auto shared = std::make_shared<commands::ReplyFn>(std::move(reply));
    commands::CallContext call{window_label};
    // The function owns a share of the file replies, so it stays usable after route() has
    // returned.
    call.send_file = [replies = file_replies_](commands::FileBytes file) -> commands::CommandReply {
        auto token = replies->hold(std::move(file));
        if (!token) return std::unexpected(std::move(token.error()));
        const std::string address = file_reply_url(*token);
        // Binary marks the value as a file's address; a string would look like a command's
        // ordinary text reply.
        return commands::Json::binary(std::vector<std::uint8_t>(address.begin(), address.end()));
    };
    if (!dispatcher_.dispatch(command, std::move(args), std::move(call),
                              [shared](commands::CommandReply value) { (*shared)(std::move(value)); })) {
        (*shared)(std::unexpected(commands::CommandDispatcher::not_found_text(command)));
    }
}

}  // namespace vantrel::shell
