#pragma once
// How the updater reaches the network: the release document as text and the
// download streamed to a file, each only from the allowed origins, with every
// redirect hop checked again before it is followed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guarded_fetch.h"

namespace vantrel::config {

// Receives a download: once the length is known (when the server says it),
// then each piece. `on_data` answers a failure's text to stop the download.
struct DownloadReceiver {
    std::function<void(std::optional<std::uint64_t> length)> on_start;
    std::function<std::optional<std::string>(std::span<const std::uint8_t> bytes)> on_data;
};

class UpdateFetcher {
public:
    virtual ~UpdateFetcher() = default;
    // The body of a 2xx answer to a GET of `url`.
    virtual std::expected<std::string, std::string> get_text(const std::string& url, std::chrono::milliseconds timeout,
                                                             std::stop_token cancel) = 0;
    // The body of a 2xx answer, handed to `receiver` as it arrives.
    virtual std::expected<void, std::string> download(const std::string& url, std::chrono::milliseconds timeout,
                                                      std::stop_token cancel, const DownloadReceiver& receiver) = 0;
};

// "scheme://host[:port]" of an address, lower-cased, the port only when it
// is not the scheme's default; nothing for an address that is not absolute
// http(s), or that carries a user name or password.
std::optional<std::string> origin_of(std::string_view url);

// True when the address's origin is one of `allowed` ("https://host" forms).
bool url_is_allowed(std::string_view url, const std::vector<std::string>& allowed);
// The guard of the updater's requests: the refusal text unless allowed.
platform::UrlGuard updater_url_guard(std::vector<std::string> allowed);

// The updater's requests through the guarded fetch (made with
// updater_url_guard): at most 10 redirects, each hop checked again.
class GuardedUpdateFetcher final : public UpdateFetcher {
public:
    explicit GuardedUpdateFetcher(std::shared_ptr<const platform::GuardedFetch> fetch) : fetch_(std::move(fetch)) {}

    std::expected<std::string, std::string> get_text(const std::string& url, std::chrono::milliseconds timeout,
                                                     std::stop_token cancel) override;
    std::expected<void, std::string> download(const std::string& url, std::chrono::milliseconds timeout,
                                              std::stop_token cancel, const DownloadReceiver& receiver) override;

private:
    std::shared_ptr<const platform::GuardedFetch> fetch_;
};

}  // namespace vantrel::config
