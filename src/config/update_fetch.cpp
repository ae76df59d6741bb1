#include "config/update_fetch.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

namespace vantrel::config {
namespace {

constexpr int kMaxRedirects = 10;

struct UriFree {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string refused_text(std::string_view url) {
    return fmt::format("the update address is not allowed: {}", platform::url_for_log(url));
}

std::string network_text(const platform::HttpError& error) {
    // "error sending request" marks every failure without an answer as one
    // of the network's; the fixed words of the HTTP layer say which.
    return fmt::format("error sending request: {}", error.text);
}

std::string status_text(int status) { return fmt::format("the update server answered with status: {}", status); }

// One request per hop until an answer that is not a redirect. `stream`
// receives the body of that last answer only.
std::expected<platform::HttpResponse, std::string> follow(const platform::HttpClient& client,
                                                          const std::vector<std::string>& allowed, std::string url,
                                                          std::chrono::milliseconds timeout, std::stop_token cancel,
                                                          const platform::HttpBodyStream* stream) {
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!url_is_allowed(url, allowed)) return std::unexpected(refused_text(url));
        platform::HttpRequest request;
        request.url = url;
        request.timeout = timeout;
        request.cancel = cancel;
        request.body_stream = stream;
        auto response = client.send(request);
        if (!response) return std::unexpected(network_text(response.error()));
        if (!is_redirect(response->status)) return std::move(*response);
        if (response->redirect_url.empty())
            return std::unexpected(fmt::format("{} without a Location", status_text(response->status)));
        url = response->redirect_url;
    }
    return std::unexpected(std::string("error sending request: too many redirects"));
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
    std::string lower_scheme(scheme);
    std::ranges::transform(lower_scheme, lower_scheme.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    if (lower_scheme != "https" && lower_scheme != "http") return std::nullopt;
    std::unique_ptr<char, decltype(&g_free)> lower_host(g_ascii_strdown(host, -1), &g_free);
    std::string origin = lower_scheme + "://" + lower_host.get();
    const int port = g_uri_get_port(uri.get());
    const int default_port = lower_scheme == "https" ? 443 : 80;
    if (port != -1 && port != default_port) origin += fmt::format(":{}", port);
    return origin;
}

bool url_is_allowed(std::string_view url, const std::vector<std::string>& allowed) {
    const auto origin = origin_of(url);
    return origin && std::ranges::find(allowed, *origin) != allowed.end();
}

std::expected<std::string, std::string> HttpUpdateFetcher::get_text(const std::string& url,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::stop_token cancel) {
    auto response = follow(*client_, allowed_, url, timeout, std::move(cancel), nullptr);
    if (!response) return std::unexpected(response.error());
    if (response->status < 200 || response->status > 299) return std::unexpected(status_text(response->status));
    return std::move(response->body);
}

std::expected<void, std::string> HttpUpdateFetcher::download(const std::string& url, std::chrono::milliseconds timeout,
                                                             std::stop_token cancel, const DownloadReceiver& receiver) {
    int final_status = 0;
    std::optional<std::string> receiver_failure;
    platform::HttpBodyStream stream;
    stream.on_start = [&](int status, std::optional<std::uint64_t> length) {
        final_status = status;
        if (status >= 200 && status <= 299 && receiver.on_start) receiver.on_start(length);
    };
    stream.on_data = [&](std::span<const std::uint8_t> bytes) {
        if (final_status < 200 || final_status > 299) return true;  // a redirect's or an error's body
        receiver_failure = receiver.on_data(bytes);
        return !receiver_failure.has_value();
    };
    auto response = follow(*client_, allowed_, url, timeout, std::move(cancel), &stream);
    if (receiver_failure) return std::unexpected(*receiver_failure);
    if (!response) return std::unexpected(response.error());
    if (response->status < 200 || response->status > 299) return std::unexpected(status_text(response->status));
    return {};
}

}  // namespace vantrel::config
