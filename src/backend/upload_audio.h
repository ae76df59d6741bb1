#pragma once
// The single-request upload: a recording sent to the backend in one
// multipart request, answered with its transcript and summary.

#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/api_client.h"
#include "backend/api_result.h"

namespace vantrel::backend {

// "{base}/simple/meetings/upload", with "?title={percent-encoded title}" when
// a title is given, even an empty one.
std::string upload_url(std::string_view base_url, const std::optional<std::string>& title);

// POSTs the audio file as the one part "file" (type "audio/wav", file name
// from upload_file_name), streamed from disk, with the device headers and the
// bearer token, on a connection of its own (never re-sent behind the
// caller's back). A 2xx reply means the backend took the recording: its
// transcript and summary are read with parse_api_result, and a reply that is
// not a JSON object gives an empty result (logged). An empty token is no
// token. A stop request ends the request in flight (a failure). A failure
// after the whole request went out unanswered says so (`answer_lost`): the
// backend may hold the meeting, and only the caller can decide what to do.
std::expected<ApiResult, ApiError> upload_audio(const ApiClient& client, const std::filesystem::path& audio_path,
                                                const std::optional<std::string>& title, std::string_view token,
                                                std::stop_token cancel = {});

}  // namespace vantrel::backend
