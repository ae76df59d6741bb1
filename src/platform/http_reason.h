#pragma once
// The standard reason phrases of HTTP statuses, the one table of the
// program: the backend's messages ("404 Not Found") and the page's fetch
// (its statusText) both read it.

#include <string_view>

namespace vantrel::platform {

// The standard reason phrase of a status ("OK", "Not Found"), or empty when
// it has none.
std::string_view reason_phrase(int status);

}  // namespace vantrel::platform
