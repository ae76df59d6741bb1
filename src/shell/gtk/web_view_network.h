#pragma once
// Test builds only: the web view's own requests to the backend's hosts go
// to a stand-in on 127.0.0.1. The views' network goes through an HTTP proxy
// on 127.0.0.1 (a CONNECT relay the test runs, which passes the stand-in's
// hosts on to the stand-in and refuses the rest), and the stand-in's
// certificate is accepted for those hosts. The delivered program never
// calls it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace vantrel::shell {

struct WebViewRelay {
    std::uint16_t port = 0;             // the relay on 127.0.0.1
    std::filesystem::path certificate;  // PEM; empty: none accepted beyond the system's
    std::vector<std::string> hosts;     // the hosts the certificate is accepted for
};

// Applies to every view of `context`; call before the first load.
std::expected<void, std::string> route_web_view_network(WebKitWebContext* context, const WebViewRelay& relay);

}  // namespace vantrel::shell
