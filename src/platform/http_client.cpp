/*
 * Checks a request, carries it out as one blocking libcurl transfer and turns the outcome into a
 * response or a classified error. Each send() builds its own Transfer, which holds the handle,
 * headers, form, file sources and reply, while DNS answers, TLS sessions and connections come from
 * the client's shared pool. During the transfer, callbacks stream file parts in, collect the reply
 * and leave notes on why they stopped it. After a failure send() gathers those notes and libcurl's
 * figures in a TransferFailure, and describe_transfer_failure() picks the error's class and
 * wording from it. The pool must be set up by create() before any request can be sent.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/console.h"
#include "platform/curl_handles.h"

namespace vantrel::platform {
namespace {

using curl::Easy;
using curl::HeaderList;
using curl::Mime;

constexpr long kIdleConnections = 16;
constexpr long kFileUploadBuffer = 1024 * 1024;

// ---------------------------------------------------------------------------
// What a request may carry

bool is_control_char(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// For header values, where a tab is legal. CR and LF are refused, since they would end the line
// and let a value start another header.
bool has_control_char(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_control_char(static_cast<unsigned char>(c)); });
}

bool has_any_control_char(std::string_view text) {  // tabs included
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The error for a request given up before the transfer starts, running out of memory included.
// may_have_arrived keeps its default of false, because nothing has been sent.
HttpError invalid_request(std::string what, std::string_view url) {
    std::string debug = fmt::format("HttpError {{ kind: InvalidRequest, url: \"{}\", message: \"{}\" }}",
                                    url_for_log(url), what);
    return HttpError{HttpErrorKind::InvalidRequest, "invalid request: " + what, std::move(debug), {}};
}

// ---------------------------------------------------------------------------
// Streaming a file part and collecting the reply

struct FileSource {
    const InputFile* file = nullptr;
    curl_off_t size = 0;
    curl_off_t position = 0;
    std::optional<std::string>* error = nullptr;
};

// libcurl calls this repeatedly until it returns 0, the end of the part. It never reads past the
// size announced at the start: with size 10, position 8 and room for 16 bytes it asks for 2. Bytes
// appended to the file later are therefore not sent, and a short read is fine because the next
// call goes on from the new position.
size_t read_file_part(char* buffer, size_t size, size_t count, void* arg) noexcept {
    auto* source = static_cast<FileSource*>(arg);
    curl_off_t remaining = source->size - source->position;
    if (remaining <= 0) return 0;
    size_t wanted = std::min<size_t>(size * count, static_cast<size_t>(remaining));
    while (true) {
        ssize_t got = ::pread(source->file->fd(), buffer, wanted, source->position);
        // A signal interrupted the read before any data came; the position has not moved, so the
        // same read can be repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *source->error = std::strerror(errno);
            return CURL_READFUNC_ABORT;
        }
        // End of file before the announced size. The promised length can no longer be met, so the
        // transfer is aborted instead of ending the part early.
        if (got == 0) {
            *source->error = "the file became shorter while it was being sent";
            return CURL_READFUNC_ABORT;
        }
        source->position += got;
        return static_cast<size_t>(got);
    }
}

// Lets libcurl rewind a part when it has to send the body again. Setting the position is enough,
// since pread takes its offset from it. An offset equal to the size is valid and makes the next
// read return 0.
int seek_file_part(void* arg, curl_off_t offset, int origin) noexcept {
    auto* source = static_cast<FileSource*>(arg);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    if (offset < 0 || offset > source->size) return CURL_SEEKFUNC_FAIL;
    source->position = offset;
    return CURL_SEEKFUNC_OK;
}

// Where the reply goes and how long it may get. too_large tells send() that the limit stopped the
// transfer, which libcurl's write error alone does not show.
struct ReplySink {
    std::string* body = nullptr;
    std::size_t limit = 0;
    bool too_large = false;
};

size_t write_reply(char* data, size_t size, size_t count, void* arg) noexcept {
    auto* sink = static_cast<ReplySink*>(arg);
    size_t bytes = size * count;
    // A chunk that would cross the limit is refused whole: with a limit of 10 and 8 bytes held, 2
    // more are taken but 3 are not. Returning fewer bytes than were offered makes libcurl fail the
    // transfer.
    if (sink->body->size() + bytes > sink->limit) {
        sink->too_large = true;
        return 0;  // CURLE_WRITE_ERROR
    }
    try {
        sink->body->append(data, bytes);
    } catch (...) {
        // An exception must not pass through libcurl's C code, so a failed allocation becomes a
        // write error. too_large stays false, and the failure is reported as a general one.
        return 0;
    }
    return bytes;
}

// Everything one transfer owns; libcurl keeps pointers into it until the end,
// so the easy handle is declared last and goes first.
struct Transfer {
    HeaderList headers;
    Mime mime;
    // Held by pointer because libcurl keeps each source's address, which must not change when the
    // vector grows.
    std::vector<std::unique_ptr<FileSource>> files;
    std::optional<std::string> file_error;
    std::string reply_body;
    ReplySink sink;
    // Zeroed so that it reads as an empty string when libcurl writes no detail; the debug text
    // then falls back to the library's general message.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Easy easy;
};

// libcurl's progress callback: a non-zero answer aborts the transfer.
int abort_when_cancelled(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

// Certificate verification failures are in the list too, but describe_transfer_failure() handles
// them earlier, with a more precise text.
bool is_tls_code(int code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT: return true;
        default: return false;
    }
}

}  // namespace

bool is_http_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also finds the string's terminator, so without the test for '\0' a zero byte
        // would pass as a token character.
        return alphanumeric || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    });
}

std::string_view to_string(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::InvalidRequest: return "InvalidRequest";
        case HttpErrorKind::Dns: return "Dns";
        case HttpErrorKind::Connect: return "Connect";
        case HttpErrorKind::Timeout: return "Timeout";
        case HttpErrorKind::Tls: return "Tls";
        case HttpErrorKind::File: return "File";
        case HttpErrorKind::Other: return "Other";
    }
    return "Other";
}

// The order of the cases matters. Cancellation, a file error and an oversized reply come first
// because libcurl reports them only as a callback abort or a write error, and the code alone would
// put them in the class Other with a vague text.
HttpError describe_transfer_failure(const TransferFailure& failure, std::string_view url) {
    auto code = static_cast<CURLcode>(failure.curl_code);
    std::string library_text = curl_easy_strerror(code);
    HttpError error;
    if (failure.cancelled) {
        error.kind = HttpErrorKind::Other;
        error.text = "request cancelled";
    } else if (failure.file_error) {
        error.kind = HttpErrorKind::File;
        error.text = "error reading a file part: " + *failure.file_error;
        error.file_error = *failure.file_error;
    } else if (failure.response_too_large) {
        error.kind = HttpErrorKind::Other;
        error.text = "error reading the response: the body is too large";
    } else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
        error.kind = HttpErrorKind::Dns;
        error.text = "dns error: " + library_text;
    } else if (code == CURLE_COULDNT_CONNECT) {
        error.kind = HttpErrorKind::Connect;
        error.text = "Failed to connect to the server: " +
                     (failure.os_errno != 0 ? std::string(std::strerror(static_cast<int>(failure.os_errno)))
                                            : library_text);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        error.kind = HttpErrorKind::Timeout;
        // `connected` separates a server that was never reached from one that was too slow to
        // finish.
        error.text = failure.connected ? "operation timed out" : "operation timed out while connecting";
    } else if (code == CURLE_PEER_FAILED_VERIFICATION) {
        // This case has to precede is_tls_code(), which would accept the same code and give only
        // the general TLS text. A verify result of X509_V_OK means that the chain itself raised no
        // complaint, so the mismatch is put down to the server's name.
        error.kind = HttpErrorKind::Tls;
        error.text = "invalid peer certificate: ";
        error.text += failure.tls_verify_result != X509_V_OK ? X509_verify_cert_error_string(failure.tls_verify_result)
                                                             : "the certificate does not match the server's name";
    } else if (is_tls_code(code)) {
        error.kind = HttpErrorKind::Tls;
        error.text = "TLS error: " + library_text;
    } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
        error.kind = HttpErrorKind::InvalidRequest;
        error.text = "invalid URL: " + library_text;
    } else {
        error.kind = HttpErrorKind::Other;
        error.text = "error sending request: " + library_text;
        if (failure.os_errno != 0)
            error.text += fmt::format(" ({})", std::strerror(static_cast<int>(failure.os_errno)));
    }
    // Tells the caller whether the server may have acted on the request. The first five classes
    // rule that out; a time-out, a cancellation or an oversized reply can come after the whole
    // request was sent, so there the transfer's own record decides.
    switch (error.kind) {
        case HttpErrorKind::InvalidRequest:
        case HttpErrorKind::Dns:
        case HttpErrorKind::Connect:
        case HttpErrorKind::Tls:
        case HttpErrorKind::File: error.may_have_arrived = false; break;
        case HttpErrorKind::Timeout:
        case HttpErrorKind::Other: error.may_have_arrived = failure.request_complete; break;
    }
    error.debug = fmt::format("HttpError {{ kind: {}, url: {}, curl_code: {}, os_errno: {}, detail: {} }}",
                              to_string(error.kind), app::debug_quoted(url_for_log(url)), failure.curl_code,
                              failure.os_errno,
                              app::debug_quoted(failure.curl_detail.empty() ? library_text : failure.curl_detail));
    return error;
}

std::string url_for_log(std::string_view url) {
    auto query_start = url.find('?');
    if (query_start == std::string_view::npos) return std::string(url);
    auto fragment_start = url.find('#', query_start);
    std::string_view query = url.substr(query_start + 1, fragment_start == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : fragment_start - query_start - 1);
    std::string out(url.substr(0, query_start + 1));
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        std::string_view pair = query.substr(start,
                                             end == std::string_view::npos ? std::string_view::npos : end - start);
        auto equals = pair.find('=');
        out += equals == std::string_view::npos ? pair : pair.substr(0, equals + 1);
        if (equals != std::string_view::npos) out += "***";
        if (end == std::string_view::npos) break;
        out += '&';
        start = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// The shared pool

struct HttpClient::Shared : curl::Share {};

// libcurl's global set-up has to succeed before the share handle is made. The constructor is
// private, so the object is made with new and not with make_shared.
std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientSettings settings) {
    if (!curl::init_once()) return std::unexpected(std::string("libcurl could not be initialised"));
    auto shared = std::make_unique<Shared>();
    if (!shared->set_up({CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}))
        return std::unexpected(std::string("libcurl: cannot share connections between requests"));
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(shared)));
}

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

// Defined here, where Shared is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
HttpClient::~HttpClient() = default;

namespace {

// Adds the request's headers in order, plus an empty "Expect" that stops
// libcurl from waiting for "100 Continue" before a body.
std::optional<HttpError> build_headers(Transfer& transfer, const HttpRequest& request) {
    // curl_slist_append copies the line and returns the head of the list, usually the same pointer
    // as before. The old pointer is therefore released without being freed before the new one is
    // stored; a plain reset would free the list just extended. On failure the old list stays owned
    // and intact.
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(transfer.headers.get(), line.c_str());
        if (grown == nullptr) return false;
        transfer.headers.release();
        transfer.headers.reset(grown);
        return true;
    };
    // A token name cannot hold a colon or a line break, so it cannot change the header's shape.
    // "X-Tag" with the value "a" becomes "X-Tag: a", and with an empty value "X-Tag;". A bare
    // "X-Tag:" would tell libcurl to leave the header out, which is what the "Expect:" line below
    // relies on.
    auto add_checked = [&](const std::string& name, const std::string& value) -> std::optional<HttpError> {
        if (!is_http_token(name)) return invalid_request("a header name is not a valid token", request.url);
        if (has_control_char(value))
            return invalid_request(fmt::format("the value of header `{}` holds a control character", name),
                                   request.url);
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!append(value.empty() ? name + ";" : name + ": " + value))
            return invalid_request("out of memory", request.url);
        return std::nullopt;
    };
    for (const auto& header : request.headers) {
        if (auto failure = add_checked(header.name, header.value)) return failure;
    }
    // Without this header libcurl would label the raw body as a URL-encoded form. Multipart bodies
    // need no such step, because libcurl writes their type itself, with the boundary.
    if (const auto* raw = std::get_if<RawBody>(&request.body)) {
        if (auto failure = add_checked("Content-Type", raw->content_type)) return failure;
    }
    if (!append("Expect:")) return invalid_request("out of memory", request.url);
    return std::nullopt;
}

// Needs the easy handle to exist, since the form is created for it. libcurl copies names, types
// and in-memory bytes, but file parts are read during the transfer, so the request must keep its
// files open until send() returns. After an error the Transfer frees the half-built form.
std::optional<HttpError> build_form(Transfer& transfer, const std::vector<FormPart>& parts, const std::string& url) {
    transfer.mime.reset(curl_mime_init(transfer.easy.get()));
    if (!transfer.mime) return invalid_request("out of memory", url);
    for (const auto& part : parts) {
        if (has_any_control_char(part.name) || (part.file_name && has_any_control_char(*part.file_name)) ||
            (part.content_type && has_any_control_char(*part.content_type)))
            return invalid_request("a form part's name, file name or type holds a control character", url);
        curl_mimepart* added = curl_mime_addpart(transfer.mime.get());
        if (added == nullptr) return invalid_request("out of memory", url);
        curl_mime_name(added, part.name.c_str());
        if (part.file_name) curl_mime_filename(added, part.file_name->c_str());
        if (part.content_type) curl_mime_type(added, part.content_type->c_str());
        if (const auto* bytes = std::get_if<std::string>(&part.content)) {
            // The explicit size lets the content hold zero bytes.
            curl_mime_data(added, bytes->data(), bytes->size());
        } else {
            const auto& file = std::get<std::shared_ptr<const InputFile>>(part.content);
            if (!file) return invalid_request("a file part has no file", url);
            auto source = std::make_unique<FileSource>();
            source->file = file.get();
            source->size = static_cast<curl_off_t>(file->size());
            source->error = &transfer.file_error;
            // The size is given up front so that the body's length can be announced. No free
            // callback is passed, because transfer.files owns the source; moving the unique_ptr
            // there leaves the address given to libcurl unchanged.
            curl_mime_data_cb(added, source->size, &read_file_part, &seek_file_part, nullptr, source.get());
            transfer.files.push_back(std::move(source));
        }
    }
    curl_easy_setopt(transfer.easy.get(), CURLOPT_MIMEPOST, transfer.mime.get());
    // A file part goes out in large reads and writes: with libcurl's 64 KiB
    // buffer, a 5 MiB chunk costs some 80 reads of the file and as many
    // sends, each a system call with its own wake-up of the server.
    if (!transfer.files.empty()) curl_easy_setopt(transfer.easy.get(), CURLOPT_UPLOAD_BUFFERSIZE, kFileUploadBuffer);
    return std::nullopt;
}

}  // namespace

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
    Transfer transfer;
    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy) return std::unexpected(invalid_request("libcurl: no easy handle", request.url));
    CURL* easy = transfer.easy.get();
    // Checked before libcurl sees the URL, since a blank or line break in it could alter the
    // request line.
    if (has_any_control_char(request.url) || request.url.find(' ') != std::string::npos)
        return std::unexpected(invalid_request("the URL holds a blank or a control character", request.url));
    if (!is_http_token(request.method))
        return std::unexpected(invalid_request("the method is not a valid token", request.url));

    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->handle);
    // How many idle connections the shared pool keeps open (libcurl's default is 4 per transfer).
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kIdleConnections);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would not work with requests on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate match the host name, in addition to the chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings_.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file->c_str());
    if (!settings_.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    // A request's own time-out wins over the client's. Zero means no limit to libcurl, not an
    // immediate time-out.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(request.timeout.value_or(settings_.overall_timeout).count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    if (request.fresh_connection) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    // Stops a reply early when its announced length is over the limit. A reply that announces no
    // length is caught by write_reply() as it arrives.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.max_response_bytes));

    // A default token can never be stopped, so such a request runs without a progress callback. A
    // token already stopped ends the request here, before any network use.
    if (request.cancel.stop_possible()) {
        if (request.cancel.stop_requested()) {
            TransferFailure failure;
            failure.cancelled = true;
            return std::unexpected(describe_transfer_failure(failure, request.url));
        }
        // libcurl calls the progress function only when NOPROGRESS is off. It keeps the token's
        // address, which stays valid because the request outlives this blocking call.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &abort_when_cancelled);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request.cancel);
    }

    transfer.sink = ReplySink{&transfer.reply_body, settings_.max_response_bytes, false};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_reply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.sink);

    if (auto failure = build_headers(transfer, request)) return std::unexpected(std::move(*failure));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());

    if (const auto* raw = std::get_if<RawBody>(&request.body)) {
        // The size is set explicitly so that zero bytes in the body do not end it. POSTFIELDS does
        // not copy: libcurl reads straight from the request's own string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(raw->bytes.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, raw->bytes.data());
    } else if (const auto* parts = std::get_if<std::vector<FormPart>>(&request.body)) {
        if (auto failure = build_form(transfer, *parts, request.url)) return std::unexpected(std::move(*failure));
    }
    // Setting a body has already turned the transfer into a POST. A GET with a body therefore only
    // has its method name replaced, as HTTPGET would drop the body. HEAD needs NOBODY, or libcurl
    // would wait for a body that never comes. A POST without a body gets an explicit empty one,
    // otherwise it would go out as a GET. Other methods, such as PUT or DELETE, just change the
    // name.
    if (request.method == "GET") {
        if (!std::holds_alternative<std::monostate>(request.body)) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
        else curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" && std::holds_alternative<std::monostate>(request.body)) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else if (request.method != "POST") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) {
        TransferFailure failure;
        failure.curl_code = code;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &failure.os_errno);
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &failure.tls_verify_result);
        curl_off_t connect_time = 0;
        long request_size = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
        // A transfer on a reused connection may show no connect time, so request bytes sent also
        // count as proof of a connection.
        failure.connected = connect_time > 0 || request_size > 0;
        // What libcurl handed to the connection: the headers, then the body
        // up to its announced length.
        curl_off_t body_sent = 0;
        curl_off_t body_length = -1;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &body_sent);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &body_length);
        // A negative length means that none is known, and then the sent headers are enough. With a
        // length of 1000, 600 bytes sent give false and 1000 give true.
        failure.request_complete = request_size > 0 && (body_length < 0 || body_sent >= body_length);
        failure.curl_detail = transfer.error_buffer;
        failure.file_error = transfer.file_error;
        // The limit can trip in two places: in write_reply(), or in libcurl's own check of the
        // announced length.
        failure.response_too_large = transfer.sink.too_large || code == CURLE_FILESIZE_EXCEEDED;
        // Both conditions are needed. A failed file read also ends as a callback abort, and a stop
        // requested just after some other failure must not hide that failure.
        failure.cancelled = code == CURLE_ABORTED_BY_CALLBACK && request.cancel.stop_requested();
        return std::unexpected(describe_transfer_failure(failure, request.url));
    }
    // Reached for every status, 404 and 500 included; judging it is left to the caller.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(transfer.reply_body)};
}

// The token is not checked here. build_headers() refuses it when the request is sent if it holds a
// control character.
HttpHeader bearer_authorization(std::string_view token) { return {"Authorization", fmt::format("Bearer {}", token)}; }

}  // namespace vantrel::platform
