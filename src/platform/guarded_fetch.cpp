/*
 * Carries out HTTP requests one hop at a time. run() puts each URL to the guards, then run_hop
 * drives a fresh libcurl transfer whose callbacks check sockets, collect the head and pass body
 * bytes to the caller's handlers. The callbacks share an Exchange and a SocketGuard on run_hop's
 * stack, which it reads after the transfer to choose between success, an error and a redirect. A
 * redirect comes back as a URL, from which next_hop builds the next request. The guards must run
 * before every hop, since run_hop does not call them.
 */
#include "platform/guarded_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/curl_handles.h"
#include "platform/http_reason.h"

namespace vantrel::platform {
namespace {

using curl::Easy;
using curl::HeaderList;
using curl::Multi;
using curl::Url;

// Keep-alive probes find a server that vanished without closing (an event
// stream would otherwise wait forever).
constexpr long kKeepAliveIdleSeconds = 60;
constexpr long kKeepAliveIntervalSeconds = 30;
// Upper bound of one wait in run_hop's loop; a stop request does not have to sit it out, because
// it wakes the wait.
constexpr int kPollMilliseconds = 1000;

// Used to compare header names and URL origins without regard to case. The lambda takes unsigned
// char because std::tolower is undefined for negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Finds bytes 0x00 to 0x1f and 0x7f. The cast matters where char is signed: 0xe9 would be -23,
// below 0x20, and UTF-8 text would be taken for control characters.
bool has_control_char(std::string_view text, bool tabs_allowed) {
    return std::any_of(text.begin(), text.end(), [&](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && !(tabs_allowed && byte == '\t')) || byte == 0x7f;
    });
}

// `debug` is formatted before `text` is moved into the result; the other order would print an
// emptied string.
FetchError error_of(FetchErrorKind kind, std::string text, std::string_view url) {
    std::string debug = fmt::format("FetchError {{ text: \"{}\", url: \"{}\" }}", text, url_for_log(url));
    return FetchError{kind, std::move(text), std::move(debug)};
}

FetchErrorKind kind_of(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::InvalidRequest: return FetchErrorKind::InvalidRequest;
        case HttpErrorKind::Dns: return FetchErrorKind::Dns;
        case HttpErrorKind::Connect: return FetchErrorKind::Connect;
        case HttpErrorKind::Timeout: return FetchErrorKind::Timeout;
        case HttpErrorKind::Tls: return FetchErrorKind::Tls;
        case HttpErrorKind::File:
        case HttpErrorKind::Other: return FetchErrorKind::Other;
    }
    // Reached only by a value outside the enumerators, since the switch has a case for each one it
    // names and no default.
    return FetchErrorKind::Other;
}

// ---------------------------------------------------------------------------
// Where a connection may go

bool is_loopback_v4(std::uint32_t host_order) {
    const std::uint32_t first = host_order >> 24;
    return first == 127 || first == 0;  // 0.0.0.0/8 reaches this machine too
}

bool is_loopback_address(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return is_loopback_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        const in6_addr& a = v6->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
            std::uint32_t v4 = 0;
            std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
            return is_loopback_v4(ntohl(v4));
        }
    }
    return false;
}

std::uint16_t port_of(const sockaddr* address) {
    if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

// Links the socket callback to run_hop: the ports go in, and the flag tells run_hop afterwards
// that a failed connection was due to a refusal here. One guard serves one hop.
struct SocketGuard {
    std::vector<std::uint16_t> exempt_ports;
    bool refused_loopback = false;
};

// libcurl asks us for every socket it connects: a loopback address gets
// none, so the connection is never made.
curl_socket_t open_checked_socket(void* data, curlsocktype purpose, curl_sockaddr* address) noexcept {
    auto* guard = static_cast<SocketGuard*>(data);
    // Only sockets for ordinary outgoing connections are handed out; any other purpose gets none.
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const auto* where = reinterpret_cast<const sockaddr*>(&address->addr);
    // libcurl asks once per address it tries, so a name with both a loopback and an outside
    // address can still connect to the latter. An exempt port lifts the refusal for loopback
    // addresses on that port alone.
    if (is_loopback_address(where) &&
        std::ranges::find(guard->exempt_ports, port_of(where)) == guard->exempt_ports.end()) {
        guard->refused_loopback = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the connection from being inherited by programs this process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// ---------------------------------------------------------------------------
// One exchange (one hop)

struct Hop {
    std::string method;
    std::string url;
    std::vector<HttpHeader> headers;
    // Absent and empty differ for some methods: a GET with an empty body goes through the body
    // branch of set_method_and_body, one without a body does not.
    std::optional<std::string> body;
};

// What the header and body callbacks see of one hop.
struct Exchange {
    // Both pointers are borrowed from run_hop's arguments, which outlive the transfer.
    const FetchHandlers* handlers = nullptr;
    const Hop* hop = nullptr;
    bool follow_redirects = true;
    int status = 0;
    std::vector<HttpHeader> headers;
    // Set once the final head is complete. From then on header lines are trailers and are ignored;
    // before then body bytes are dropped.
    bool head_delivered = false;
    std::optional<std::string> redirect_location;  // set when this hop is a redirect to follow
    bool stopped_by_handler = false;
};

// Other 3xx codes, such as 300 and 304, are final replies and go to the handlers.
bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `name` must be given in lower case, as only the header's side is lowered. The first match wins
// when a header is repeated.
std::optional<std::string> header_value(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const auto& header : headers)
        if (lower(header.name) == name) return header.value;
    return std::nullopt;
}

// Text made only of blanks and line ends gives "", which is how on_header_line recognises the
// "\r\n" that closes a head.
std::string trimmed(std::string_view text) {
    auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

// libcurl calls this once per header line. Returning anything but the byte count aborts the
// transfer, so 0 is the way to stop; run_hop learns the reason from the fields set here. It is
// noexcept because an exception must not pass through libcurl's C code.
size_t on_header_line(char* data, size_t size, size_t count, void* arg) noexcept {
    auto* exchange = static_cast<Exchange*>(arg);
    const size_t bytes = size * count;
    try {
        std::string_view line(data, bytes);
        if (exchange->head_delivered) return bytes;  // trailers
        if (line.starts_with("HTTP/")) {
            // A new status line starts a new head. After a 100 followed by a 200, only the headers
            // of the 200 remain.
            exchange->headers.clear();
            // The code is the three characters after the first blank: "HTTP/2 200" gives 200. A
            // line with no blank gives 0, which is below 200 and so never counts as a final reply.
            auto blank = line.find(' ');
            exchange->status = blank == std::string_view::npos
                                   ? 0
                                   : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
            return bytes;
        }
        if (trimmed(line).empty()) {
            if (exchange->status < 200) return bytes;  // an interim reply; the real one follows
            if (exchange->follow_redirects && is_followed_redirect(exchange->status)) {
                // A redirect status without a Location header cannot be followed, so it falls
                // through and is delivered like a final reply.
                if (auto location = header_value(exchange->headers, "location")) {
                    exchange->redirect_location = *location;
                    return 0;  // the redirect's own body is not wanted
                }
            }
            exchange->head_delivered = true;
            FetchResponseHead head;
            head.status = exchange->status;
            head.status_text = std::string(reason_phrase(exchange->status));
            head.url = exchange->hop->url;
            head.headers = exchange->headers;
            // A missing on_head means carry on. head_delivered is already true here, so the
            // handler cannot be called twice for one hop.
            if (exchange->handlers->on_head && !exchange->handlers->on_head(head)) {
                exchange->stopped_by_handler = true;
                return 0;
            }
            return bytes;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return bytes;  // folded or broken lines are skipped
        // Splitting at the first colon keeps later ones in the value: "Location: a:b" becomes
        // "Location" and "a:b".
        exchange->headers.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
        return bytes;
    } catch (...) {
        return 0;
    }
}

// Passes each piece on without copying; the view is valid only during the call, so a handler must
// copy what it keeps.
size_t on_body_bytes(char* data, size_t size, size_t count, void* arg) noexcept {
    auto* exchange = static_cast<Exchange*>(arg);
    const size_t bytes = size * count;
    try {
        if (!exchange->head_delivered) return bytes;
        if (exchange->handlers->on_chunk && !exchange->handlers->on_chunk(std::string_view(data, bytes))) {
            exchange->stopped_by_handler = true;
            return 0;
        }
        return bytes;
    } catch (...) {
        // An exception from the handler counts as a stop, so the request ends as Cancelled.
        exchange->stopped_by_handler = true;
        return 0;
    }
}

// Headers libcurl must own: framing, the connection and the host the URL names.
bool is_framing_header(std::string_view name) {
    const std::string key = lower(name);
    return key == "host" || key == "content-length" || key == "transfer-encoding" || key == "connection";
}

// Checks and converts the hop's headers in their order. An error means run_hop gives up before it
// creates a transfer handle, so nothing is sent.
std::optional<FetchError> build_headers(HeaderList& list, const Hop& hop) {
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) return false;
        // Appending to a list that has entries returns the same first node, so the old pointer
        // must be released before reset(); otherwise reset() would free the list it is about to
        // hold. On failure the old list stays owned.
        list.release();
        list.reset(grown);
        return true;
    };
    for (const auto& header : hop.headers) {
        if (!is_http_token(header.name))
            return error_of(FetchErrorKind::InvalidRequest, "invalid request: a header name is not a valid token",
                            hop.url);
        // Catches a CR or LF, which would end the header line early and let the value start
        // another one. Tabs are legal inside a value.
        if (has_control_char(header.value, true))
            return error_of(
                FetchErrorKind::InvalidRequest,
                fmt::format("invalid request: the value of header `{}` holds a control character", header.name),
                hop.url);
        if (is_framing_header(header.name)) continue;
        // libcurl reads "Name:" as an order to leave the header out; "Name;" is its way to send
        // one with an empty value.
        if (!append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value))
            return error_of(FetchErrorKind::InvalidRequest, "invalid request: out of memory", hop.url);
    }
    // Takes out the "Expect: 100-continue" libcurl may add to a request with a large body, which
    // would hold the body back while waiting for an interim reply.
    if (!append("Expect:")) return error_of(FetchErrorKind::InvalidRequest, "invalid request: out of memory", hop.url);
    return std::nullopt;
}

void set_method_and_body(CURL* easy, const Hop& hop) {
    if (hop.body) {
        // The explicit size lets the body contain zero bytes. libcurl does not copy the data of
        // POSTFIELDS, so `hop` must live until the transfer is over.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data());
        // POSTFIELDS makes the request a POST; CUSTOMREQUEST then changes only the method word, so
        // a PUT still sends the body.
        if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        return;
    }
    if (hop.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        // Besides sending HEAD, this tells libcurl to expect no body. With CUSTOMREQUEST alone it
        // would wait for one that never comes.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
        // An empty body, announced as such.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
}

// The absolute form of `location` as seen from `base`.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
    Url url(curl_url());
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Setting a relative URL on a handle that already holds one resolves it: path "/a/b" with "c"
    // gives "/a/c". The flag lets unknown schemes parse, so that such a target reaches the guards
    // in run().
    if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// scheme://host:port of a URL, lower-cased; "" when it cannot be read.
std::string origin_of(const std::string& text) {
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK) return std::string();
        std::string out(value);
        curl_free(value);
        return lower(out);
    };
    // The default port is filled in, so an https URL with ":443" and one without a port have the
    // same origin.
    return part(CURLUPART_SCHEME, 0) + "://" + part(CURLUPART_HOST, 0) + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// The request a redirect makes of the hop it came from.
Hop next_hop(const Hop& previous, int status, std::string url) {
    Hop next{previous.method, std::move(url), previous.headers, previous.body};
    // Here 307, 308 and a 301 or 302 of anything but POST keep method and body: a PUT answered
    // with 302 is sent again as a PUT. A HEAD stays a HEAD even on 303.
    const bool to_get = (status == 303 && previous.method != "HEAD") ||
                        ((status == 301 || status == 302) && previous.method == "POST");
    if (to_get) {
        next.method = "GET";
        next.body.reset();
        // These headers describe the body that was just dropped.
        std::erase_if(next.headers, [](const HttpHeader& header) {
            const std::string key = lower(header.name);
            return key == "content-type" || key == "content-encoding" || key == "content-language" ||
                   key == "content-location";
        });
    }
    // Compared with the hop just made, not with the first one. Because headers are copied from hop
    // to hop, credentials dropped once stay dropped, even if a later redirect returns to the first
    // origin.
    if (origin_of(previous.url) != origin_of(next.url)) {
        std::erase_if(next.headers, [](const HttpHeader& header) {
            const std::string key = lower(header.name);
            return key == "authorization" || key == "cookie" || key == "proxy-authorization";
        });
    }
    return next;
}

}  // namespace

std::string loopback_refused_text(std::string_view url) {
    return fmt::format("connection to a loopback address refused: {}", url);
}

// ---------------------------------------------------------------------------
// The shared pool

struct GuardedFetch::Shared : curl::Share {};

// Checks the guard first, so run() can call settings.allow_url without testing it. The constructor
// is private, hence `new` instead of std::make_shared.
std::expected<std::shared_ptr<GuardedFetch>, std::string> GuardedFetch::create(GuardedFetchSettings settings) {
    if (!settings.allow_url) return std::unexpected(std::string("a guarded fetch needs a URL guard"));
    if (!curl::init_once()) return std::unexpected(std::string("libcurl could not be initialised"));
    auto shared = std::make_unique<Shared>();
    if (!shared->set_up({CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}))
        return std::unexpected(std::string("libcurl: cannot share DNS answers and TLS sessions"));
    return std::shared_ptr<GuardedFetch>(new GuardedFetch(std::move(settings), std::move(shared)));
}

GuardedFetch::GuardedFetch(GuardedFetchSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

// Defined here because the unique_ptr can only delete Shared where that type is complete; the
// header just declares it.
GuardedFetch::~GuardedFetch() = default;

namespace {

// At most one of `error` and `redirect` is set. Neither means that the reply was delivered in
// full.
struct HopOutcome {
    std::optional<FetchError> error;
    std::optional<std::string> redirect;  // absolute URL of the next hop
    int status = 0;
};

// What stays the same for all hops of one request. The pointers are borrowed from run(), and the
// deadline is a point in time so that later hops get only what is left.
struct HopContext {
    CURLSH* share;
    const GuardedFetchSettings* settings;
    const FetchRequest* request;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Checks the request, sets up a transfer, drives it to its end and sorts the result. `follow`
// decides whether a redirect is returned in the outcome or handed to the handlers.
HopOutcome run_hop(const HopContext& context, const Hop& hop, const FetchHandlers& handlers, bool follow) {
    const GuardedFetchSettings& settings = *context.settings;
    const FetchRequest& request = *context.request;
    HopOutcome outcome;
    if (has_control_char(hop.url, false) || hop.url.find(' ') != std::string::npos) {
        outcome.error = error_of(FetchErrorKind::InvalidRequest,
                                 "invalid request: the URL holds a blank or a control character", hop.url);
        return outcome;
    }
    if (!is_http_token(hop.method)) {
        outcome.error = error_of(FetchErrorKind::InvalidRequest, "invalid request: the method is not a valid token",
                                 hop.url);
        return outcome;
    }

    // Declared in this order so that libcurl's handles go before what they point into.
    Exchange exchange;
    exchange.handlers = &handlers;
    exchange.hop = &hop;
    exchange.follow_redirects = follow;
    SocketGuard guard{settings.loopback_exempt_ports};
    HeaderList headers;
    HeaderList connect_to;
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (auto failure = build_headers(headers, hop)) {
        outcome.error = std::move(failure);
        return outcome;
    }
    for (const FetchStandIn& stand_in : settings.stand_ins) {
        const std::string rule = fmt::format("{}:443:127.0.0.1:{}", stand_in.host, stand_in.port);
        curl_slist* longer = curl_slist_append(connect_to.get(), rule.c_str());
        if (longer) {
            connect_to.release();
            connect_to.reset(longer);
        }
    }
    Easy easy_handle(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy_handle || !multi) {
        outcome.error = error_of(FetchErrorKind::Other, "libcurl: no transfer handle", hop.url);
        return outcome;
    }
    CURL* easy = easy_handle.get();
    curl_easy_setopt(easy, CURLOPT_SHARE, context.share);
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // With following off, a redirect comes back to run(), where the guards see its URL before any
    // connection is made.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty string also overrides proxy variables of the environment. Through a proxy, the
    // socket check would see the proxy's address and not the server's.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for timeouts, which is needed when several threads run
    // requests.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file->c_str());
    if (!settings.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.value_or(settings.connect_timeout).count()));
    if (context.deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*context.deadline -
                                                                          std::chrono::steady_clock::now());
        // At least 1, because libcurl takes 0 as no limit. With a 10 s timeout and 4 s spent on
        // earlier hops, this one gets about 6000 ms; one that starts 40 ms late gets 1 ms and
        // times out.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    }
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &guard);
    if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    // libcurl keeps the pointer to this list and does not copy it, as with `connect_to`.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    set_method_and_body(easy, hop);

    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        outcome.error = error_of(FetchErrorKind::Other, "libcurl: the transfer could not start", hop.url);
        return outcome;
    }
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    {
        // A stop request wakes the wait below at once.
        CURLM* waker = multi.get();
        // If a stop was already requested, the callback runs right here. Its destructor waits for
        // a call in progress on another thread, so the block must end before `multi` goes away.
        std::stop_callback wake(request.cancel, [waker] { curl_multi_wakeup(waker); });
        int running = 1;
        while (true) {
            // Tested before each round: the wake only ends the wait, and this check turns it into
            // a cancellation.
            if (request.cancel.stop_requested()) {
                cancelled = true;
                break;
            }
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
            if (running == 0) {
                int left = 0;
                // curl_multi_perform reports only trouble with the multi handle; the transfer's
                // own result arrives as a message and has to be fetched.
                while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                break;
            }
            curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
        }
    }
    curl_multi_remove_handle(multi.get(), easy);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = static_cast<int>(status);
    // Tested before `result`, since a handler's stop makes libcurl report a write error that would
    // otherwise be described as a failed transfer.
    if (cancelled || exchange.stopped_by_handler) {
        outcome.error = error_of(FetchErrorKind::Cancelled, "request cancelled", hop.url);
        return outcome;
    }
    // Also ahead of `result`: on_header_line aborts the transfer on purpose once it has the
    // Location, so an error code is expected here.
    if (exchange.redirect_location) {
        outcome.redirect = resolve_location(hop.url, *exchange.redirect_location);
        if (!outcome.redirect)
            outcome.error = error_of(
                FetchErrorKind::Other,
                fmt::format("error following a redirect: invalid location: {}", *exchange.redirect_location), hop.url);
        return outcome;
    }
    if (result != CURLE_OK) {
        // The flag alone is not enough, because another address of the same name may have been
        // connected. A later TLS failure, for instance, is then reported as what it is.
        if (guard.refused_loopback && (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST)) {
            outcome.error = error_of(FetchErrorKind::Loopback, loopback_refused_text(hop.url), hop.url);
            return outcome;
        }
        TransferFailure failure;
        failure.curl_code = result;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &failure.os_errno);
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &failure.tls_verify_result);
        curl_off_t connect_time = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
        // Either sign will do: a recorded connect time, or a status line that has arrived.
        failure.connected = connect_time > 0 || exchange.status != 0;
        failure.curl_detail = error_buffer;
        HttpError described = describe_transfer_failure(failure, hop.url);
        outcome.error = FetchError{kind_of(described.kind), std::move(described.text), std::move(described.debug)};
        return outcome;
    }
    if (!exchange.head_delivered) {
        // A reply with no blank line after its head (the connection ended
        // early): nothing reached the handlers.
        outcome.error = error_of(FetchErrorKind::Other, "error sending request: the reply ended before its headers",
                                 hop.url);
    }
    return outcome;
}

}  // namespace

// Loops until a hop ends without a redirect or something fails. The handlers run inside run_hop on
// this thread, so a slow one holds up the transfer.
std::expected<void, FetchError> GuardedFetch::run(const FetchRequest& request, const FetchHandlers& handlers) const {
    HopContext context{shared_->handle, &settings_, &request, std::nullopt};
    if (request.timeout) context.deadline = std::chrono::steady_clock::now() + *request.timeout;
    Hop hop{request.method, request.url, request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
        if (request.cancel.stop_requested())
            return std::unexpected(error_of(FetchErrorKind::Cancelled, "request cancelled", hop.url));
        if (auto allowed = settings_.allow_url(hop.url); !allowed)
            return std::unexpected(error_of(FetchErrorKind::NotAllowed, allowed.error(), hop.url));
        // The request's own guard can only narrow what the settings allow, as it is asked after
        // theirs has agreed.
        if (request.allow_url) {
            if (auto allowed = request.allow_url(hop.url); !allowed)
                return std::unexpected(error_of(FetchErrorKind::NotAllowed, allowed.error(), hop.url));
        }
        HopOutcome outcome = run_hop(context, hop, handlers, request.max_redirects > 0);
        if (outcome.error) return std::unexpected(std::move(*outcome.error));
        if (!outcome.redirect) return {};
        // `redirects` counts those already followed. With max_redirects 2 the third redirect ends
        // the request, so at most three hops are made. With 0 this is not reached, since run_hop
        // then returns no redirect.
        if (redirects >= request.max_redirects)
            return std::unexpected(error_of(FetchErrorKind::TooManyRedirects,
                                            fmt::format("too many redirects: {}", *outcome.redirect), hop.url));
        hop = next_hop(hop, outcome.status, std::move(*outcome.redirect));
    }
}

}  // namespace vantrel::platform
