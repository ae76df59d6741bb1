#include "shell/shell_plugin.h"

#include <regex>

#include <glib.h>

#include "commands/command_args.h"
#include "config/app_context.h"

namespace vantrel::shell {

std::string shell_open_refused_text(std::string_view url) {
    return "this URL may not be opened: " + std::string(url);
}

bool may_open_url(std::string_view url) {
    static const std::regex pattern(std::string(config::kShellOpenPattern));
    return std::regex_match(url.begin(), url.end(), pattern);
}

void add_shell_plugin(PluginCommands& plugins) {
    plugins.add("plugin:shell|open", [](const commands::Json& args, const PluginCall&, commands::ReplyFn reply) {
        auto url = commands::read_arg<std::string>("plugin:shell|open", args, "path");
        if (!url) return reply(std::unexpected(url.error()));
        if (!may_open_url(*url)) return reply(std::unexpected(shell_open_refused_text(*url)));
        // The URL is one argument of its own; it cannot be taken for an
        // option, as it begins with its scheme.
        gchar* argv[] = {const_cast<gchar*>("xdg-open"), url->data(), nullptr};
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
            std::string text = "could not start xdg-open: " + std::string(error->message);
            g_error_free(error);
            return reply(std::unexpected(std::move(text)));
        }
        reply(nullptr);
    });
}

}  // namespace vantrel::shell
