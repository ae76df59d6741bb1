/*
 * Turns a URL into a lookup path, tries up to four table paths in a fixed order, and builds the
 * response from the first one that yields a file. The path is cut out of the URL before it is
 * percent-decoded, so an encoded "?" or "#" stays part of the file name. The content type depends
 * on both the path and the decoded bytes, and a page's policy on the hashes listed under the path
 * really served.
 */
#include "config/asset_request.h"

#include <array>
#include <utility>

#include "config/content_security_policy.h"
#include "config/web_origins.h"

namespace vantrel::config {
namespace {

constexpr std::string_view kPageShell = "/index.html";

std::string_view path_after_origin(std::string_view url) {
    if (const std::size_t scheme_end = url.find("://");
        scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
        url.remove_prefix(scheme_end + 3);
        const std::size_t path_start = url.find_first_of("/?#");
        url = path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
    }
    return url.substr(0, url.find_first_of("?#"));
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" and two hexadecimal digits make one byte; any other "%" stays.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skips the two digits just used, so nothing is decoded twice: "%2541" becomes "%41",
            // not "A".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool starts_with_bytes(std::string_view content, std::string_view signature, std::size_t offset = 0) {
    return content.size() >= offset + signature.size() && content.substr(offset, signature.size()) == signature;
}

// The standard types of the binary files the interface carries, by their
// first bytes.
std::string_view type_from_signature(std::string_view content) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(content, "\xff\xd8\xff"sv)) return "image/jpeg";
    // Bytes 4 to 7 hold the RIFF size, which differs per file, so the second check starts at 8.
    if (starts_with_bytes(content, "RIFF"sv) && starts_with_bytes(content, "WEBPVP"sv, 8)) return "image/webp";
    // Other Matroska files open with the same four bytes, so "webm" must also appear within the
    // first 64.
    if (starts_with_bytes(content, "\x1a\x45\xdf\xa3"sv) &&
        content.substr(0, 64).find("webm") != std::string_view::npos)
        return "video/webm";
    // The sv suffix keeps the leading zero byte: as a plain C string this signature would be empty
    // and match every file.
    if (starts_with_bytes(content, "\0asm"sv)) return "application/wasm";
    return {};
}

std::string_view type_from_extension(std::string_view path) {
    // Without a "/", npos + 1 wraps to 0 and keeps the whole text. Dropping the folders first
    // means that "/v1.2/notice" has no extension.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string_view extension = name.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"html", "text/html"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"csv", "text/csv"},
        {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
        // The fonts travel with the page: the program may run offline.
        {"woff2", "font/woff2"},
        {"", "application/octet-stream"},
    }};
    for (const auto& [known, type] : kTypes)
        if (known == extension) return type;
    return "text/html";
}

AssetResponse shell_missing() {
    AssetResponse response;
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "the page shell is missing from the asset table";
    response.access_control_allow_origin = std::string(kAppOrigin);
    return response;
}

}  // namespace

std::string requested_asset_path(std::string_view url) {
    std::string_view path = path_after_origin(url);
    // Done before decoding, so an encoded slash at the end is kept.
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decoded(path);
    if (decoded.empty()) decoded = "index.html";
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    return "/" + decoded;
}

std::string_view asset_content_type(std::string_view path, std::string_view content) {
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (std::string_view by_signature = type_from_signature(content); !by_signature.empty()) return by_signature;
    return type_from_extension(path);
}

AssetResponse answer_asset_request(const AssetTable& table, std::string_view url) {
    const std::string path = requested_asset_path(url);
    // For "/help" the order is "/help", "/help.html", "/help/index.html", then the shell, so an
    // unknown route gets the shell with status 200.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", std::string(kPageShell)};
    for (const std::string& candidate : candidates) {
        std::optional<std::string> content = find_asset(table, candidate);
        if (!content) continue;
        AssetResponse response;
        // The text is moved out here, so the policy and the type below must read response.body,
        // not content.
        response.body = std::move(*content);
        if (candidate.ends_with(".html")) {
            const std::vector<ScriptHash> hashes = page_script_hashes(table, candidate);
            response.content_security_policy = served_policy(production_policy(), hashes, response.body);
        }
        response.content_type = std::string(asset_content_type(candidate, response.body));
        response.access_control_allow_origin = std::string(kAppOrigin);
        response.served_path = candidate;
        return response;
    }
    // Reached only when the shell, the last candidate, is itself absent or does not decode.
    return shell_missing();
}

}  // namespace vantrel::config
