#pragma once
// The process's HTTP client: libcurl behind a small blocking interface.
//
// One HttpClient is shared by every backend call. It holds the settings that
// every request shares (user agent, connection and overall time-outs, TLS
// trust) and a pool of connections, DNS answers and TLS sessions that any
// number of threads may use at once; each send() is one request on the
// calling thread.
//
// Every request: TLS verification on, no redirect followed, only http and
// https, no "Expect: 100-continue" pause before a body, no signals. Header
// values and form-part names are refused when they hold control characters,
// so that data from outside cannot add headers or parts. File parts are
// streamed from disk.
//
// A request that gets no HTTP answer fails with an HttpError whose `text` is a
// one-line description that names the failure's class in fixed words:
// "Failed to connect ..." (connection refused), "dns error: ..." (host name
// not resolved), "... timed out ..." (time-out), "invalid peer certificate: ..."
// and "TLS error: ..." (TLS). The detail from libcurl, which can quote data
// from outside (host names, certificate names), only goes into `debug`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files.h"

namespace vantrel::platform {

struct HttpClientSettings {
    std::string user_agent;  // sent when a request sets no "User-Agent" of its own
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds overall_timeout{1'800'000};  // whole exchange, unless the request sets its own
    std::optional<std::filesystem::path> ca_file;          // trust only these certificates (tests); else the system's
    std::size_t max_response_bytes = 64u << 20;            // a longer reply body fails the request
};

struct HttpHeader {
    std::string name;
    std::string value;
};

// "Authorization: Bearer {token}".
HttpHeader bearer_authorization(std::string_view token);

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
    // The bytes, or an open file streamed from its start to the size it had when opened.
    std::variant<std::string, std::shared_ptr<const InputFile>> content;
};

// A body sent as it is, with its content type.
struct RawBody {
    std::string content_type;
    std::string bytes;
};

using HttpBody = std::variant<std::monostate, RawBody, std::vector<FormPart>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order
    HttpBody body;
    std::optional<std::chrono::milliseconds> timeout;  // replaces the overall time-out
    // For a request that must never reach the server twice (it makes
    // something there): it goes on a new connection, closed afterwards. On a
    // kept connection that dies before any answer libcurl silently sends the
    // request again on another one; on a connection of its own it does not,
    // and the caller hears of the failure.
    bool fresh_connection = false;
    // A stop request on this token ends the request within about a second,
    // as a failure "request cancelled" (the program is shutting down).
    std::stop_token cancel;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

enum class HttpErrorKind {
    InvalidRequest,  // bad URL, header or part: nothing was sent
    Dns,
    Connect,
    Timeout,
    Tls,
    File,  // a file part could not be read while sending
    Other,
};

std::string_view to_string(HttpErrorKind kind);

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    std::string text;        // one line, fixed words per class (see above)
    std::string debug;       // kind, URL (query values masked), libcurl's code and detail
    std::string file_error;  // File only: the system's error text
    // The whole request, body included, had been handed to the connection
    // when it failed: the server may have acted on it. False when nothing or
    // only part of it left: a refused connection, a failed look-up, a TLS
    // failure, a request refused before sending, a file part that could not
    // be read, a connection cut before the body ended.
    bool may_have_arrived = false;
};

// What the transfer knew when it failed; kept apart from libcurl so that the
// mapping can be tested on its own.
struct TransferFailure {
    int curl_code = 0;
    long os_errno = 0;                      // CURLINFO_OS_ERRNO
    long tls_verify_result = 0;             // CURLINFO_SSL_VERIFYRESULT (an X509_V_ERR_* value)
    bool connected = false;                 // a connection had been made
    std::string curl_detail;                // libcurl's error buffer
    std::optional<std::string> file_error;  // set by a file part that failed to read
    bool response_too_large = false;
    bool cancelled = false;         // the request's stop token was triggered
    bool request_complete = false;  // the request line, headers and whole body were sent
};

// The error of a failed transfer to `url`.
HttpError describe_transfer_failure(const TransferFailure& failure, std::string_view url);

// The URL with the value of every query parameter replaced by "***", for logs.
std::string url_for_log(std::string_view url);

// A method or a header name: one or more of HTTP's token characters.
bool is_http_token(std::string_view text);

class HttpClient {
public:
    // Fails with a text when libcurl cannot be set up.
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientSettings settings);

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one request and waits for the whole reply. Any HTTP status is an
    // answer; only the absence of one is an error.
    std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

    const HttpClientSettings& settings() const { return settings_; }

private:
    struct Shared;
    HttpClient(HttpClientSettings settings, std::unique_ptr<Shared> shared);

    HttpClientSettings settings_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace vantrel::platform
