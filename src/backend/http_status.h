#pragma once
// How the backend's statuses are shown in messages: "404 Not Found".

#include <string>
#include <string_view>

#include "platform/http_reason.h"

namespace vantrel::backend {

// True for the statuses of success (2xx).
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status, or empty when it has none.
using platform::reason_phrase;

// "{number} {reason}", or "{number} <unknown status code>".
std::string status_text(int status);

}  // namespace vantrel::backend
