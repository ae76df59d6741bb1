#pragma once
// The connectivity probe: can this computer reach the Internet right now?
// One small GET of a public endpoint that answers 204; the backend itself is
// not asked (a reachable Internet with an unreachable backend is online, and
// the uploads then fail on their own).

#include <stop_token>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace vantrel::queue {

// VANTREL_PROBE_URL when it is set and not empty, else the built-in endpoint.
std::string probe_url_from_environment();

// One GET of `url` with its own 4-second time-out: true exactly when the
// final status is 200-299. Every failure (name, connection, TLS, time-out,
// any other status) is false, without a retry or a line. No cache: every
// call makes its own request. A stop request on `cancel` ends it early (false).
bool probe_connectivity(const platform::HttpClient& http, std::string_view url, std::stop_token cancel = {});

}  // namespace vantrel::queue
