/*
 * Picks the address to probe and turns one HTTP exchange into a yes or no; the reason for a no is
 * dropped.
 */
#include "queue/network.h"

#include <cstdlib>

#include "backend/backend_settings.h"
#include "backend/http_status.h"

namespace vantrel::queue {

std::string probe_url_from_environment() {
    const char* value = std::getenv(backend::kProbeUrlVariable);
    if (value != nullptr && *value != '\0') return value;
    return std::string(backend::kBuiltInProbeUrl);
}

bool probe_connectivity(const platform::HttpClient& http, std::string_view url, std::stop_token cancel) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = std::string(url);
    request.timeout = backend::kProbeTimeout;
    request.cancel = std::move(cancel);
    auto response = http.send(request);
    // A request that failed has no status to look at, so that is tested first.
    return response && backend::is_success(response->status);
}

}  // namespace vantrel::queue
