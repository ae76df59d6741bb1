// The stand-in backend (tests/support/backend_stub.py) run as a child process,
// one per test that needs it, on a free port of 127.0.0.1.
//
//   vantrel::testing::BackendStub stub;
//   stub.script({{"method", "POST"}, {"path", "/api/recordings/*"},
//                {"responses", {{{"status", 503}}, {{"status", 200}}}},
//                {"then", "repeat_last"}});
//   ... point the code under test at stub.base_url() ...
//   auto seen = stub.requests();   // one JSON object per request, in log order
//
// Failures to start or to reach the stub throw std::runtime_error: this is
// test code, and a test that cannot get its backend should stop right there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_folder.h"

namespace vantrel::testing {

// PEM files for serving HTTPS (tests make them with `openssl req -x509 ...`).
struct TlsFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

namespace detail {

// A child process that is asked to stop (SIGTERM, then SIGKILL) and reaped on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (as waitpid reports it) once the process has ended, reaping it.
    std::optional<int> poll_exit();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace detail

class BackendStub {
public:
    // Plain HTTP.
    BackendStub();
    // HTTPS with the given certificate and key.
    explicit BackendStub(TlsFiles tls);
    ~BackendStub() = default;
    BackendStub(const BackendStub&) = delete;
    BackendStub& operator=(const BackendStub&) = delete;

    // "http://127.0.0.1:PORT" (or "https://..." with TLS).
    std::string base_url() const;

    // Installs a script: {"method", "path" (glob), "responses": [...], "then"}.
    // Replaces an earlier script with the same method and path.
    void script(const nlohmann::json& script);

    // Forgets every script and restarts the sequence numbers. requests() then
    // only returns what arrives after this call (the log file itself is kept).
    void reset();

    // How many meetings the default routes made (a first finalize of a
    // session, a single-request upload) since the start or the last reset().
    int meetings() const;
    // Per meeting, in the order they were made: the SHA-256 (hex) of the
    // audio samples it was made of, or null when they were not kept.
    std::vector<nlohmann::json> meeting_audio() const;
    // Per meeting, the path of the request that made it.
    std::vector<std::string> meeting_requests() const;

    // The log entries since construction or the last reset(), oldest first.
    std::vector<nlohmann::json> requests() const;

    std::filesystem::path log_path() const { return folder_.path() / "requests.jsonl"; }

private:
    explicit BackendStub(std::optional<TlsFiles> tls);
    std::string post_control(const std::string& path, const std::string& body) const;

    bool tls_ = false;
    ScratchFolder folder_;
    detail::ChildProcess process_;  // declared after folder_: stopped before the folder goes
    int port_ = 0;
    std::uintmax_t log_offset_ = 0;
};

}  // namespace vantrel::testing
