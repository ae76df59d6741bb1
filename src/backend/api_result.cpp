/*
 * Extracts a transcript and a summary from JSON in two ways. parse_api_result is lenient: it tries
 * several key names and treats anything unusable as absent, without reporting an error.
 * api_result_from_json is strict: it accepts one fixed shape and describes the first mismatch. Its
 * two overloads share one template because json and ordered_json are different types.
 */
#include "backend/api_result.h"

#include <array>
#include <string_view>

namespace vantrel::backend {
namespace {

// Keys are tried in array order, and the first one present decides, even when its value is not a
// string. {"transcript_text": null, "transcript": "x"} therefore gives nothing, not "x".
template <std::size_t N>
std::optional<std::string> first_present(const nlohmann::json& reply, const std::array<std::string_view, N>& keys) {
    for (std::string_view key : keys) {
        auto it = reply.find(key);
        if (it == reply.end()) continue;
        if (it->is_string()) return it->template get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

// Keeps two outcomes apart: null is a valid absent text, while any other non-string is an error
// that names the field and the type found.
template <typename BasicJson>
std::expected<std::optional<std::string>, std::string> optional_text(const BasicJson& value, std::string_view field) {
    if (value.is_null()) return std::optional<std::string>();
    if (value.is_string()) return std::optional<std::string>(value.template get<std::string>());
    return std::unexpected("invalid type for `" + std::string(field) + "`: expected a string or null, got " +
                           value.type_name());
}

template <typename BasicJson>
std::expected<ApiResult, std::string> read_api_result(const BasicJson& value) {
    ApiResult result;
    // These point into value and stay null when an object lacks the key, which leaves that field
    // empty rather than failing.
    const BasicJson* transcript = nullptr;
    const BasicJson* summary = nullptr;
    if (value.is_object()) {
        if (auto it = value.find("transcript"); it != value.end()) transcript = &*it;
        if (auto it = value.find("summary"); it != value.end()) summary = &*it;
    } else if (value.is_array()) {
        // An array is read by position, transcript then summary, so both elements must be there,
        // though either may be null.
        if (value.size() != 2)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct ApiResult with 2 elements");
        transcript = &value[0];
        summary = &value[1];
    } else {
        return std::unexpected(std::string("invalid type: expected struct ApiResult, got ") + value.type_name());
    }
    // The transcript is checked first, so when both fields have a wrong type the error names only
    // the transcript: {"transcript": 5, "summary": 6} reports "transcript" and "got number".
    if (transcript != nullptr) {
        auto text = optional_text(*transcript, "transcript");
        if (!text) return std::unexpected(text.error());
        result.transcript = std::move(*text);
    }
    if (summary != nullptr) {
        auto text = optional_text(*summary, "summary");
        if (!text) return std::unexpected(text.error());
        result.summary = std::move(*text);
    }
    return result;
}

}  // namespace

ApiResult parse_api_result(const nlohmann::json& reply) {
    if (!reply.is_object()) return {};
    // Order is precedence: when a reply carries several of these keys, the leftmost is used.
    static constexpr std::array<std::string_view, 3> kTranscriptKeys{"transcript_text", "transcript", "text"};
    static constexpr std::array<std::string_view, 2> kSummaryKeys{"summary_text", "summary"};
    return ApiResult{first_present(reply, kTranscriptKeys), first_present(reply, kSummaryKeys)};
}

std::expected<ApiResult, std::string> api_result_from_json(const nlohmann::json& value) {
    return read_api_result(value);
}

std::expected<ApiResult, std::string> api_result_from_json(const nlohmann::ordered_json& value) {
    return read_api_result(value);
}

}  // namespace vantrel::backend
