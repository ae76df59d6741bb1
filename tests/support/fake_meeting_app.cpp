/*
 * Provides processes, sockets and a /proc view for exercising meeting detection. FakeMeetingApp
 * copies a helper program under a chosen name, starts it with fork and exec, and reads its stdout
 * until it reports ready. LoopbackListener supplies a port for the helper's TCP connections, and
 * ProcMirror links selected pids into a private folder.
 */
#include "support/fake_meeting_app.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

namespace fs = std::filesystem;

// The zeroed port lets the kernel pick a free one, and getsockname then reads back which it was.
LoopbackListener::LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 512) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

// A failed exec does not throw: the child exits with 127, its pipe end closes, the read returns 0
// and ready_ stays false.
FakeMeetingApp::FakeMeetingApp(const std::string& program_name, const FakeAppCall& call) {
    const fs::path program = folder_ / program_name;
    // A real copy, since /proc/<pid>/exe would resolve a symbolic link to the original name.
    fs::copy_file(VANTREL_FAKE_MEETING_APP_PATH, program);
    fs::permissions(program, fs::perms::owner_all);

    std::vector<std::string> arguments{program.string(), "--udp=" + std::to_string(call.udp),
                                       "--tcp=" + std::to_string(call.tcp),
                                       "--tcp-port=" + std::to_string(call.tcp_port)};
    if (call.title) arguments.push_back("--title=" + *call.title);
    if (call.churn) arguments.push_back("--churn");
    // These pointers refer into arguments, which must not change from here on.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The environment is made before the fork: the child only execs.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text = *entry;
        const auto equals = text.find('=');
        // Splits at the first '=', so "A=b=c" gives A the value "b=c".
        if (equals != std::string_view::npos) variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
    }
    // Applied after the inherited variables, so the caller's changes win.
    for (const auto& [name, value] : call.env) {
        if (value) variables[name] = *value;
        else variables.erase(name);
    }
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int input[2];
    int output[2];
    // Close-on-exec drops the original pipe ends at exec; the dup2 copies on stdin and stdout do
    // not carry the flag and survive.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // Held until the destructor, so the app sees no end of input on stdin while this object lives.
    stdin_fd_ = input[1];

    // Output is gathered because the marker may arrive split, as "rea" and then "dy\n".
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (said.find("ready\n") == std::string::npos) {
        // Recomputed on each pass so that partial output cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd wait{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[64];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    ready_ = said.find("ready\n") != std::string::npos;
}

// The guard matters: kill() with pid -1 would signal every process the user may signal. Setting -1
// after reaping makes a second call, or the destructor's, do nothing.
void FakeMeetingApp::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

FakeMeetingApp::~FakeMeetingApp() {
    kill();
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

ProcMirror::ProcMirror() { fs::create_directory_symlink("/proc/net", folder_ / "net"); }

// Adding a pid that is already linked throws, because the link exists.
void ProcMirror::add(pid_t pid) {
    fs::create_directory_symlink("/proc/" + std::to_string(pid), folder_ / std::to_string(pid));
}

// Removes the link itself, not what it points to; a pid that was not added is no error.
void ProcMirror::remove(pid_t pid) { fs::remove(folder_ / std::to_string(pid)); }

bool x_display_available() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // xcb_connect returns a connection object even on failure, so the error is queried separately
    // and the object is released either way.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    const bool usable = xcb_connection_has_error(x) == 0;
    xcb_disconnect(x);
    return usable;
}

}  // namespace vantrel::testing
