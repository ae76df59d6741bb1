#include "shell/plugins/shell_plugin.h"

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

std::string shell_open_refused_text(std::string_view url) { return "this URL may not be opened: " + std::string(url); }

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A header name of a mailto: link as mail programs read it: escapes
// decoded, letters in lower case.
std::string header_name(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            c = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        }
        name += g_ascii_tolower(c);
    }
    return name;
}

// Whether a mailto: link asks for a file to be attached: some mail programs
// take "attach" or "attachment" and attach the local file it names.
bool asks_for_attachment(std::string_view url) {
    if (url.size() < 7 || g_ascii_strncasecmp(url.data(), "mailto:", 7) != 0) return false;
    const auto question = url.find('?');
    if (question == std::string_view::npos) return false;
    std::string_view headers = url.substr(question + 1);
    while (true) {
        const auto end = headers.find_first_of("&?;");
        const std::string_view pair = headers.substr(0, end);
        std::string key = header_name(pair.substr(0, pair.find('=')));
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(key.begin());
        if (key == "attach" || key == "attachment") return true;
        if (end == std::string_view::npos) return false;
        headers.remove_prefix(end + 1);
    }
}

}  // namespace

bool may_open_url(std::string_view url) {
    static const std::regex pattern(std::string(config::kShellOpenPattern));
    return std::regex_match(url.begin(), url.end(), pattern) && !asks_for_attachment(url);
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
