#pragma once
// Child processes of the benchmarks: the stand-in backend, and programs run
// to completion with their wall time and peak memory measured.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::bench {

// The stand-in backend (tests/support/backend_stub.py) on 127.0.0.1, its
// request log in `folder`; stopped on destruction.
class BackendStub {
public:
    explicit BackendStub(const std::filesystem::path& folder);
    ~BackendStub();
    BackendStub(const BackendStub&) = delete;
    BackendStub& operator=(const BackendStub&) = delete;
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

struct ChildResult {
    int exit_status = -1;  // 128 + the signal when one ended it
    double seconds = 0;
    long peak_rss_kib = 0;
};

// Runs argv (looked up on PATH) with no input and its output thrown away,
// and waits for it. Throws when it cannot be started.
ChildResult run_child(const std::vector<std::string>& argv);

}  // namespace vantrel::bench
