#pragma once
// Meeting applications for the detection tests: the test program
// fake_meeting_app copied under a program name the detection knows and
// started from there (the scan sees the copy's name), with the sockets and
// window a call would have. Also a TCP listener on 127.0.0.1 for its
// connections, and a /proc tree that shows a test only its own processes.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/scratch_folder.h"

namespace vantrel::testing {

// Listens on 127.0.0.1 with a deep backlog: connections are established
// without being accepted.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct FakeAppCall {
    int udp = 0;
    int tcp = 0;
    int tcp_port = 0;                    // a LoopbackListener's, when tcp > 0
    std::optional<std::string> title{};  // a mapped window with this title
    bool churn = false;                  // windows made and destroyed without end
    // Environment changes for the app (nullopt removes a variable).
    std::map<std::string, std::optional<std::string>> env{};
};

class FakeMeetingApp {
public:
    // Starts the copy and waits (up to 30 s: a loaded window manager can be
    // slow to list a new window) until it says it is ready.
    FakeMeetingApp(const std::string& program_name, const FakeAppCall& call);
    ~FakeMeetingApp();
    FakeMeetingApp(const FakeMeetingApp&) = delete;
    FakeMeetingApp& operator=(const FakeMeetingApp&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // SIGKILL, then reaped.
    void kill();

private:
    ScratchFolder folder_{"vantrel-fake-app-"};
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    bool ready_ = false;
};

// A folder laid out like /proc that holds only the processes put there
// (links to their /proc entries) and the system's socket tables.
class ProcMirror {
public:
    ProcMirror();
    const std::filesystem::path& path() const { return folder_.path(); }
    void add(pid_t pid);
    void remove(pid_t pid);

private:
    ScratchFolder folder_{"vantrel-proc-"};
};

// Skips the test without an X display, or fails it when fixtures are required.
#define VANTREL_REQUIRE_X_DISPLAY()                                                          \
    do {                                                                                     \
        if (!::vantrel::testing::x_display_available()) {                                    \
            if (::vantrel::testing::fixtures_required()) FAIL() << "no X display (DISPLAY)"; \
            GTEST_SKIP() << "no X display (DISPLAY)";                                        \
        }                                                                                    \
    } while (0)

bool x_display_available();
bool fixtures_required();

}  // namespace vantrel::testing
