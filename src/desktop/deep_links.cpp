#include "desktop/deep_links.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/json_reading.h"
#include "platform/http_client.h"

namespace vantrel::desktop {

namespace {

bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

bool has_blank_or_control(std::string_view text) { return std::ranges::any_of(text, is_blank_or_control); }

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::optional<std::string> normal_url(std::string_view text) {
    // Blanks and control characters are never part of a URL (GLib would
    // take some of them in).
    if (has_blank_or_control(text)) return std::nullopt;
    const std::string owned(text);
    // Components stay as written (escapes included, in the host too); the
    // scheme is lower-cased.
    std::unique_ptr<GUri, UriFree> uri(
        g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr));
    if (!uri) return std::nullopt;
    // Without a host, a path that begins with "//" (what "/..//x" comes to)
    // has no text of its own: GLib refuses to write it.
    const char* path = g_uri_get_path(uri.get());
    if (g_uri_get_host(uri.get()) == nullptr && path != nullptr && std::string_view(path).starts_with("//"))
        return std::nullopt;
    std::unique_ptr<gchar, decltype(&g_free)> normal(g_uri_to_string(uri.get()), g_free);
    if (!normal) return std::nullopt;
    std::string out(normal.get());
    if (out.empty() || has_blank_or_control(out)) return std::nullopt;
    return out;
}

namespace {

bool has_own_scheme(std::string_view url) {
    return url.size() > kDeepLinkScheme.size() && url.starts_with(kDeepLinkScheme) &&
           url[kDeepLinkScheme.size()] == ':';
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
    auto parsed = app::parse_json_value(payload_text);
    if (!parsed || !parsed->is_array()) return;
    const app::OrderedJson& payload = *parsed;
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
