/*
 * Joins a status number and its reason phrase, with a fixed placeholder where the phrase is empty.
 */
#include "backend/http_status.h"

#include <fmt/format.h>

namespace vantrel::backend {

std::string status_text(int status) {
    std::string_view reason = reason_phrase(status);
    return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

}  // namespace vantrel::backend
