#include "shell/shell_plugin.h"

#include <regex>

#include <glib.h>

#include "commands/command_args.h"
#include "config/app_context.h"

namespace vantrel::shell {
namespace {

// Listens on the document, after the page's own handlers: a click the page
// has already cancelled or kept to itself is left alone.
constexpr std::string_view kPageScript = R"js((() => {
  'use strict';
  const api = window.__VANTREL__;
  if (!api) return;
  const invoke = api.core.invoke;
  const outside = ['http://', 'https://', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || !(event.target instanceof Element)) return;
    const link = event.target.closest('a, area');
    if (!link) return;
    const address = link.href;
    if (typeof address !== 'string' || address === '' || String(link.target).toLowerCase() !== '_blank') return;
    if (!outside.some((start) => address.startsWith(start))) return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: address }).catch((error) => console.warn('[shell] ' + error));
  });
})();
)js";

}  // namespace

std::string_view shell_page_script() { return kPageScript; }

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
