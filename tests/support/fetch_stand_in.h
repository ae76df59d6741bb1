// The stand-in HTTPS server of the guarded-fetch and page HTTP tests
// (tests/support/fetch_stand_in.py), run as a child process on 127.0.0.1
// with a certificate for a host name of the test's own, issued by a test CA
// made with openssl when the test starts (no key is kept anywhere); the
// certificate also names 127.0.0.1.
//
//   vantrel::testing::FetchStandIn stand_in("stand-in.vantrel.test");
//   ... connect "stand-in.vantrel.test:443" to 127.0.0.1:stand_in.tls_port(),
//       trusting stand_in.ca_file() ...
//   stand_in.release();          // every open event stream sends one chunk
//   auto seen = stand_in.log();  // {"event": "connection" | "request" | "closed", ...}
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {

class FetchStandIn {
public:
    explicit FetchStandIn(std::string host);
    FetchStandIn(const FetchStandIn&) = delete;
    FetchStandIn& operator=(const FetchStandIn&) = delete;

    const std::string& host() const { return host_; }
    std::uint16_t tls_port() const { return tls_port_; }
    std::filesystem::path ca_file() const { return folder_.path() / "ca.pem"; }
    // "https://HOST".
    std::string origin() const { return "https://" + host_; }

    void release() const;
    std::vector<nlohmann::json> log() const;
    // Waits up to `seconds` for a log line with this "event" (and "path"
    // when given); true when one came.
    bool wait_for_event(const std::string& event, const std::string& path = {}, double seconds = 5) const;

private:
    std::string host_;
    ScratchFolder folder_;
    detail::ChildProcess process_;  // after folder_: stopped before the folder goes
    std::uint16_t tls_port_ = 0;
    std::uint16_t control_port_ = 0;
};

}  // namespace vantrel::testing
