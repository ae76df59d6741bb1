#include "desktop/deep_links.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include "app/console.h"
#include "app/event_sink.h"
#include "platform/http_client.h"

namespace vantrel::desktop {

std::optional<std::string> normal_url(std::string_view text) {
    // Blanks and control characters are never part of a URL (GLib would
    // take some of them in).
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    const std::string owned(text);
    // Components stay as written (escapes included); the scheme is lower-cased.
    GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    gchar* normal = g_uri_to_string(uri);
    std::string out(normal);
    g_free(normal);
    g_uri_unref(uri);
    return out;
}

namespace {

bool has_own_scheme(std::string_view url) {
    return url.size() > kDeepLinkScheme.size() && url.starts_with(kDeepLinkScheme) && url[kDeepLinkScheme.size()] == ':';
}

}  // namespace

std::vector<std::string> deep_links_in_arguments(std::span<const std::string> arguments) {
    std::vector<std::string> links;
    for (const std::string& argument : arguments) {
        if (links.size() == kMaxDeepLinksPerLaunch) break;
        if (argument.size() > kMaxDeepLinkBytes) continue;
        auto url = normal_url(argument);
        if (url && has_own_scheme(*url) && url->size() <= kMaxDeepLinkBytes) links.push_back(std::move(*url));
    }
    return links;
}

void forward_deep_link(std::string_view payload_text) {
    auto payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (!payload.is_array()) return;
    std::vector<std::string> urls;
    for (const auto& item : payload) {
        if (!item.is_string()) return;
        auto url = normal_url(item.get<std::string>());
        if (!url) return;
        urls.push_back(std::move(*url));
    }
    for (const std::string& url : urls) {
        app::print_out("[DEEP-LINK] URL reçue: " + platform::url_for_log(url));
        emit_event(kDeepLinkEvent, url);
    }
}

std::string deep_link_payload(const std::vector<std::string>& links) { return nlohmann::json(links).dump(); }

}  // namespace vantrel::desktop
