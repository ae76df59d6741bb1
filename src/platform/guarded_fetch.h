#pragma once
// Requests on behalf of code we do not fully trust to pick its addresses (the
// page's HTTP command, downloads of releases): libcurl with guards around
// every hop.
//
// - Every URL is put to the caller's guard first, the URL of each redirect
//   too: redirects are followed here, never by libcurl, and a hop the guard
//   refuses ends the request with the guard's text.
// - No connection is ever made to a loopback address (127.0.0.0/8, ::1, the
//   unspecified addresses 0.0.0.0 and ::, and their IPv4-mapped forms),
//   whatever name resolved to it: the address is checked when the socket is
//   about to connect, so nothing is sent. A test build may exempt one port
//   (its stand-in server's). Proxies from the environment are not used: the
//   address connected to is the server's own.
// - The reply's head (status, headers, final URL) and then its body, chunk
//   by chunk as it arrives, go to the caller's handlers on the calling
//   thread. A body that never ends (an event stream) is fine: run() returns
//   when it ends, fails, is cancelled or a handler says stop.
// - A stop request on the request's token ends the transfer at once (the
//   transfer's wait is woken), with the error Cancelled.
//
// On a redirect, 303 (and 301/302 of a POST) turn the request into a GET
// without a body; a hop to another origin (scheme, host or port) drops the
// "Authorization", "Cookie" and "Proxy-Authorization" headers. The request's
// own "Host", "Content-Length", "Transfer-Encoding" and "Connection" headers
// are ignored: libcurl frames the request itself.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

namespace vantrel::platform {

// Says whether `url` may be requested; the refusal text when not.
using UrlGuard = std::function<std::expected<void, std::string>(std::string_view url)>;

// A test build's stand-in server: connections for `host`:443 go to
// 127.0.0.1:`port` instead (the name and the URL stay the host's, so TLS
// checks the stand-in's certificate against `host`).
struct FetchStandIn {
    std::string host;
    std::uint16_t port = 0;
};

struct GuardedFetchSettings {
    UrlGuard allow_url;      // required
    std::string user_agent;  // sent when a request sets no "User-Agent" of its own
    std::chrono::milliseconds connect_timeout{30'000};
    std::optional<std::filesystem::path> ca_file;  // trust only these certificates (tests); else the system's
    std::vector<FetchStandIn> stand_ins;           // tests only: one connection rule each
    // Tests only: connections to a loopback address on these ports are let through.
    std::vector<std::uint16_t> loopback_exempt_ports;
};

struct FetchRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;                           // sent in this order
    std::optional<std::string> body;                           // sent as it is
    std::optional<std::chrono::milliseconds> connect_timeout;  // replaces the settings' one
    // The whole exchange, redirects and body included; none: no limit.
    std::optional<std::chrono::milliseconds> timeout;
    // Redirects followed at most; 0 hands the redirect itself to on_head.
    int max_redirects = 10;
    std::stop_token cancel;
    // A further guard for this request alone: each hop must pass both.
    UrlGuard allow_url;
};

struct FetchResponseHead {
    int status = 0;
    std::string status_text;  // the status's standard reason phrase ("" for unknown codes)
    std::string url;          // the URL that answered, after redirects
    std::vector<HttpHeader> headers;
};

enum class FetchErrorKind {
    NotAllowed,      // the guard refused a hop; `text` is its refusal
    Loopback,        // the name resolved to a loopback address only
    InvalidRequest,  // bad method, header or URL: nothing was sent
    TooManyRedirects,
    Dns,
    Connect,
    Timeout,
    Tls,
    Cancelled,  // the token was stopped, or a handler said stop
    Other,
};

struct FetchError {
    FetchErrorKind kind = FetchErrorKind::Other;
    std::string text;   // one line, for the caller to show
    std::string debug;  // more detail, URL query values masked
};

// "connection to a loopback address refused: {url}".
std::string loopback_refused_text(std::string_view url);

struct FetchHandlers {
    // Once, with the final reply's head, before any body chunk. False stops.
    std::function<bool(const FetchResponseHead&)> on_head;
    // Each piece of the body as it arrives. False stops.
    std::function<bool(std::string_view chunk)> on_chunk;
};

class GuardedFetch {
public:
    // Fails with a text when libcurl cannot be set up or no guard is given.
    static std::expected<std::shared_ptr<GuardedFetch>, std::string> create(GuardedFetchSettings settings);

    ~GuardedFetch();
    GuardedFetch(const GuardedFetch&) = delete;
    GuardedFetch& operator=(const GuardedFetch&) = delete;

    // Runs one request, redirects and body included, on the calling thread.
    // Any number of threads may run requests at once; DNS answers and TLS
    // sessions are shared between them (libcurl cannot share connections
    // between threads safely: each request has its own).
    std::expected<void, FetchError> run(const FetchRequest& request, const FetchHandlers& handlers) const;

    const GuardedFetchSettings& settings() const { return settings_; }

private:
    struct Shared;
    GuardedFetch(GuardedFetchSettings settings, std::unique_ptr<Shared> shared);

    GuardedFetchSettings settings_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace vantrel::platform
