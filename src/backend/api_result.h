#pragma once
// The backend's result of an upload: the transcript and the summary.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::backend {

struct ApiResult {
    std::optional<std::string> transcript;
    std::optional<std::string> summary;
    bool operator==(const ApiResult&) const = default;
};

// Reads the result out of an upload's reply. Transcript: the first of the
// keys "transcript_text", "transcript", "text" that the object has decides
// alone (a string is the transcript, anything else leaves it absent). Summary:
// the same with "summary_text", "summary". Not an object: an empty result.
ApiResult parse_api_result(const nlohmann::json& reply);

// The record's JSON form: {"transcript": text or null, "summary": text or null}.
// Read back from that object (missing or null keys are absent, other keys are
// ignored) or from the array [transcript, summary].
template <typename BasicJson>
void to_json(BasicJson& out, const ApiResult& result) {
    out = BasicJson::object();
    out["transcript"] = result.transcript ? BasicJson(*result.transcript) : BasicJson();
    out["summary"] = result.summary ? BasicJson(*result.summary) : BasicJson();
}

std::expected<ApiResult, std::string> api_result_from_json(const nlohmann::json& value);
std::expected<ApiResult, std::string> api_result_from_json(const nlohmann::ordered_json& value);

}  // namespace vantrel::backend
