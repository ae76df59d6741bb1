/*
 * Sends the updater's requests through the guarded fetch and turns each outcome into a result or
 * one failure text. Addresses are judged by origin: each is reduced to a normal form, which the
 * guard looks up among the allowed ones. Both requests follow one pattern: the head handler notes
 * the status and stops on anything but 2xx, the chunk handler takes the body, and the locals they
 * fill by reference are read once `run` has returned. Those locals are looked at before the
 * fetch's own error, since they hold the more exact reason.
 */
#include "config/update_fetch.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include <fmt/format.h>

namespace vantrel::config {
namespace {

constexpr int kMaxRedirects = 10;
// A release document is a few kilobytes.
constexpr std::size_t kMaxDocumentBytes = 1 << 20;

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

bool is_success(int status) { return status >= 200 && status <= 299; }

std::string status_text(int status) { return fmt::format("the update server answered with status: {}", status); }

// The failure's text. Failures of the network are marked "error sending
// request" whatever the fetch's own words, so that they read as the
// network's; refusals keep their own text.
std::string failure_text(const platform::FetchError& error) {
    switch (error.kind) {
        case platform::FetchErrorKind::NotAllowed:
        case platform::FetchErrorKind::Loopback:
        case platform::FetchErrorKind::InvalidRequest:
        case platform::FetchErrorKind::Cancelled: return error.text;
        default:
            // The prefix is added only once: "timed out" becomes "error sending request: timed
            // out", while a text that already starts with it stays as it is.
            return error.text.starts_with("error sending request") ? error.text
                                                                   : "error sending request: " + error.text;
    }
}

// A value counts only when all of it is a number that fits 64 bits. One like "12, 12" is passed
// over and the search goes on; without a usable header the length is unknown, not zero.
std::optional<std::uint64_t> content_length(const platform::FetchResponseHead& head) {
    for (const auto& header : head.headers) {
        if (g_ascii_strcasecmp(header.name.c_str(), "Content-Length") != 0) continue;
        std::uint64_t length = 0;
        const auto* end = header.value.data() + header.value.size();
        auto [stop, error] = std::from_chars(header.value.data(), end, length);
        if (error == std::errc() && stop == end) return length;
    }
    return std::nullopt;
}

platform::FetchRequest request_for(const std::string& url, std::chrono::milliseconds timeout, std::stop_token cancel) {
    platform::FetchRequest request;
    request.url = url;
    request.timeout = timeout;
    request.max_redirects = kMaxRedirects;
    request.cancel = std::move(cancel);
    return request;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
    const std::string text(url);
    std::unique_ptr<GUri, UriFree> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    if (scheme == nullptr || host == nullptr || *host == '\0' || g_uri_get_userinfo(uri.get()) != nullptr)
        return std::nullopt;
    // GLib leaves freeing the lower-cased copy to the caller, hence g_free as the deleter.
    // `scheme_text` is a view of this copy, so the copy has to live until the function ends.
    std::unique_ptr<char, decltype(&g_free)> lower_scheme(g_ascii_strdown(scheme, -1), &g_free);
    const std::string_view scheme_text(lower_scheme.get());
    if (scheme_text != "https" && scheme_text != "http") return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> lower_host(g_ascii_strdown(host, -1), &g_free);
    std::string origin = fmt::format("{}://{}", scheme_text, lower_host.get());
    // GLib answers -1 when the address names no port. Dropping the default port gives an https
    // address the same origin with ":443" and without it.
    const int port = g_uri_get_port(uri.get());
    const int default_port = scheme_text == "https" ? 443 : 80;
    if (port != -1 && port != default_port) origin += fmt::format(":{}", port);
    return origin;
}

bool url_is_allowed(std::string_view url, const std::vector<std::string>& allowed) {
    const auto origin = origin_of(url);
    // The texts are compared exactly, so entries of `allowed` must have the form origin_of
    // produces: lower case, no default port, no slash at the end. An address without an origin is
    // refused whatever the list holds.
    return origin && std::ranges::find(allowed, *origin) != allowed.end();
}

platform::UrlGuard updater_url_guard(std::vector<std::string> allowed) {
    // The guard owns its list, so it can be kept and called after the caller's own is gone.
    return [allowed = std::move(allowed)](std::string_view url) -> std::expected<void, std::string> {
        if (url_is_allowed(url, allowed)) return {};
        return std::unexpected(fmt::format("the update address is not allowed: {}", platform::url_for_log(url)));
    };
}

std::expected<std::string, std::string> GuardedUpdateFetcher::get_text(const std::string& url,
                                                                       std::chrono::milliseconds timeout,
                                                                       std::stop_token cancel) {
    int status = 0;
    std::string body;
    bool too_long = false;
    platform::FetchHandlers handlers;
    handlers.on_head = [&](const platform::FetchResponseHead& head) {
        status = head.status;
        return is_success(status);  // nothing of an error's body is needed
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        // Tested before appending, so the body never grows past 1048576 bytes; one of exactly that
        // size still passes.
        too_long = body.size() + chunk.size() > kMaxDocumentBytes;
        if (!too_long) body.append(chunk);
        return !too_long;
    };
    auto fetched = fetch_->run(request_for(url, timeout, std::move(cancel)), handlers);
    // A status of 0 means that no head arrived, so there is no answer to describe and the fetch's
    // own error is used further down.
    if (status != 0 && !is_success(status)) return std::unexpected(status_text(status));
    if (too_long) return std::unexpected(std::string("the release document is too long"));
    if (!fetched) return std::unexpected(failure_text(fetched.error()));
    return body;
}

std::expected<void, std::string> GuardedUpdateFetcher::download(const std::string& url,
                                                                std::chrono::milliseconds timeout,
                                                                std::stop_token cancel,
                                                                const DownloadReceiver& receiver) {
    int status = 0;
    std::optional<std::string> receiver_failure;
    platform::FetchHandlers handlers;
    handlers.on_head = [&](const platform::FetchResponseHead& head) {
        status = head.status;
        if (!is_success(status)) return false;
        // Reached only for a 2xx answer. `on_start` may be left empty, but `on_data` is called
        // without such a test and must be set.
        if (receiver.on_start) receiver.on_start(content_length(head));
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        receiver_failure = receiver.on_data({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
        return !receiver_failure.has_value();
    };
    auto fetched = fetch_->run(request_for(url, timeout, std::move(cancel)), handlers);
    // The receiver's text comes first because it names the actual cause, a failed write for
    // instance, whatever the fetch reports after being stopped.
    if (receiver_failure) return std::unexpected(*receiver_failure);
    if (status != 0 && !is_success(status)) return std::unexpected(status_text(status));
    if (!fetched) return std::unexpected(failure_text(fetched.error()));
    return {};
}

}  // namespace vantrel::config
