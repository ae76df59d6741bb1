#pragma once
// The one backend client: the base URL, this computer's identity, the shared
// HTTP client, and what every backend call shares (its error type and the
// French texts shown for network and HTTP failures).
//
// The client holds no token: every call that needs the user's bearer token
// takes it as an argument. It is built once at start-up and only read after.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/upload_pacing.h"
#include "platform/http_client.h"

namespace vantrel::backend {

// The title a recording is sent with when it has none.
inline constexpr std::string_view kUntitledRecordingTitle = "Enregistrement";

// The error of the client's own operations.
struct ApiError {
    enum class Kind { MissingToken, Http, Serialization };
    Kind kind = Kind::Http;
    std::string message;  // empty for MissingToken
    // Http only: the whole request went out and no answer came back (reset,
    // time-out): the backend may have done the work. Shown nowhere.
    bool answer_lost = false;

    static ApiError missing_token() { return {Kind::MissingToken, {}}; }
    static ApiError http(std::string message) { return {Kind::Http, std::move(message)}; }
    static ApiError serialization(std::string message) { return {Kind::Serialization, std::move(message)}; }

    // "missing authentication token", "http error: {}", "serialization error: {}".
    std::string text() const;
    // Whether the answer was lost is not part of what an error says.
    bool operator==(const ApiError& other) const { return kind == other.kind && message == other.message; }
};

struct ApiClient {
    std::string base_url;                        // endpoint URLs are this followed directly by the path
    std::string device_id;                       // "desktop-" and the identity hash
    std::shared_ptr<platform::HttpClient> http;  // shared by every copy
    // How the chunked uploads made from this client pace their requests:
    // the product's own unless a test sets another.
    UploadPacing upload_pacing{};

    // Reads VANTREL_API_BASE_URL, computes the device id from the host and
    // user names, and prints the client's three start lines. Never fails.
    static ApiClient create(std::shared_ptr<platform::HttpClient> http);
};

// What the chunked upload works with: copies of the client's fields and of
// its pacing.
struct ChunkedUploader {
    std::string base_url;
    std::string device_id;
    std::shared_ptr<platform::HttpClient> http;
    UploadPacing pacing;

    static ChunkedUploader from_api(const ApiClient& api) {
        return {api.base_url, api.device_id, api.http, api.upload_pacing};
    }
};

// VANTREL_API_BASE_URL when it is set and valid UTF-8 (unchanged, even
// empty), else the built-in origin.
std::string base_url_from_environment();

// "desktop-" and the SipHash-1-3 (keys 0, 0) of host, 0xFF, user, 0xFF, os,
// 0xFF, in lowercase hexadecimal without leading zeros.
std::string compute_device_id(std::string_view host_name, std::string_view user_name, std::string_view os_name);

// "Linux ({host})", with "Unknown" when the host name cannot be read. Reads
// the host name again at every call.
std::string device_model();
std::string device_model_for(const std::optional<std::string>& host_name);

// The French text for a request that got no HTTP answer; `error_text` is the
// HTTP client's one-line description.
std::string network_error_message(std::string_view error_text, std::string_view base_url);

// The French text for a status outside 200-299; `body` is shown for the
// statuses without a text of their own.
std::string http_error_message(std::uint16_t status, std::string_view body);

// Keeps letters and digits of any script, blanks, "-" and "_"; every other
// character becomes one "_".
std::string sanitize_file_name_chars(std::string_view text);

// The file name of the single-request upload's part: the sanitised, trimmed
// title; else the audio file's own name; else "audio".
std::string upload_file_name(const std::optional<std::string>& title, const std::filesystem::path& audio_path);

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (uppercase hex).
std::string percent_encode(std::string_view text);

}  // namespace vantrel::backend
