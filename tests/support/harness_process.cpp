/*
 * A child program is started with a prepared environment, its standard input and output on pipes
 * and its standard error in a temporary file, and then spoken to in JSON, one object per line.
 * Requests leave through send_line(), and answers come in through read_text_line(), which keeps
 * unfinished text in pending_. Replies carry no request number: the first line without an "event"
 * key is taken as the answer, so one request at a time may be open. Events met on the way are set
 * aside in events_. The child is reaped by finish(), a kill call or the destructor.
 */
#include "support/harness_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vantrel::testing {

namespace {

// A descriptor closed at the end of the scope unless released.
class FdGuard {
public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // The guard is left holding -1, so its destructor closes nothing and the caller owns the
    // descriptor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Both ends of a close-on-exec pipe.
struct Pipe {
    FdGuard read_end;
    FdGuard write_end;
};

Pipe make_pipe() {
    int fds[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write end
    // of its own standard input, closing ours would never give it an end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return Pipe{FdGuard(fds[0]), FdGuard(fds[1])};
}

// A file removed at the end of the scope unless released.
class FileGuard {
public:
    explicit FileGuard(std::string path) : path_(std::move(path)) {}
    ~FileGuard() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    std::string release() { return std::exchange(path_, {}); }

private:
    std::string path_;
};

}  // namespace

// The environment is built in layers: the parent's variables, then the scratch folders, then the
// test's own entries, where a value replaces and an empty optional removes. Coming last, the
// test's entries can override the scratch folders too.
HarnessProcess::HarnessProcess(const std::map<std::string, std::optional<std::string>>& env, const std::string& program,
                               const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // The split is at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        merged[name] = (scratch_.path() / name).string();
    }
    // Meeting detection sees no process unless the test shows it some: a
    // meeting application elsewhere on the machine (or another test's
    // stand-in) never reaches this harness.
    const auto no_processes = scratch_.path() / "proc";
    std::filesystem::create_directories(no_processes);
    merged["VANTREL_HARNESS_PROC_ROOT"] = no_processes.string();
    for (const auto& [key, value] : env) {
        if (value) merged[key] = *value;
        else merged.erase(key);
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    // The pointers lead into the strings of entries, so that vector must be complete before they
    // are taken and must not change until the spawn is done.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // This has to be a writable array, because mkstemp puts the real name in place of the X
    // characters.
    char stderr_template[] = "/tmp/vantrel-harness-stderr-XXXXXX";
    FdGuard stderr_fd(mkstemp(stderr_template));
    if (stderr_fd.get() < 0) throw std::runtime_error("mkstemp failed");
    // Until the child runs, this guard removes the file if a pipe or the spawn fails; a
    // constructor that throws gets no destructor call.
    FileGuard stderr_file(stderr_template);

    Pipe in_pipe = make_pipe();
    Pipe out_pipe = make_pipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made in the child do not carry the close-on-exec flag, so these three stay
    // open in the new program while the originals close.
    posix_spawn_file_actions_adddup2(&actions, in_pipe.read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderr_fd.get(), STDERR_FILENO);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so the program must be given as a path. It returns the
    // error number itself and does not report through errno.
    int rc = posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    // Ownership passes to the members only after a successful start. The child's ends of the pipes
    // close with the guards here, and that lets a read of its output see the end once the child is
    // gone.
    stderr_path_ = stderr_file.release();
    stdin_fd_ = in_pipe.write_end.release();
    stdout_fd_ = out_pipe.read_end.release();
}

HarnessProcess::~HarnessProcess() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    // The check matters because kill() with 0 or -1 would signal a whole group of processes.
    // Waiting after the kill keeps the child from staying behind as a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
}

void HarnessProcess::send_line(const std::string& line) {
    std::string text = line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    // A pipe may take only part of the text, so the rest is offered again until nothing is left.
    while (left > 0) {
        ssize_t n = write(stdin_fd_, data, left);
        if (n < 0) throw std::runtime_error("write to harness failed");
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// dump() without indentation escapes line breaks inside strings, so a request always fits on one
// line.
void HarnessProcess::send(const std::string& cmd, const nlohmann::json& args) {
    send_line(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
}

// Buffered text is looked at before the clock, so a complete line is returned even with a timeout
// of zero. If one read brings a full line and half of the next, the half stays in pending_ for the
// following call.
std::optional<std::string> HarnessProcess::read_text_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        // The time left is worked out anew in each round, so output arriving in small pieces
        // cannot stretch the timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{stdout_fd_, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
        // The end of the child's output gives the same empty result as a timeout, and a last line
        // without a line break stays unread in pending_.
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

nlohmann::json parse_harness_line(const std::string& line) {
    // The last argument turns exceptions off, so bad input comes back as a discarded value and the
    // error can quote the line.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) throw std::runtime_error("harness wrote a line that is not JSON: " + line);
    return parsed;
}

}  // namespace

std::optional<nlohmann::json> HarnessProcess::read_line(std::chrono::milliseconds timeout) {
    auto line = read_text_line(timeout);
    if (!line) return std::nullopt;
    return parse_harness_line(*line);
}

// The reply is returned exactly as the child wrote it, for tests that care about key order or
// spacing. The default timeout applies to each line read, so every event starts it again.
std::string HarnessProcess::call_text(const std::string& cmd, const nlohmann::json& args) {
    send(cmd, args);
    for (;;) {
        auto line = read_text_line();
        if (!line) throw std::runtime_error("no reply from harness to " + cmd);
        nlohmann::json parsed = parse_harness_line(*line);
        if (parsed.contains("event")) {
            events_.push_back(std::move(parsed));
            continue;
        }
        return *line;
    }
}

// Unlike call_text(), one deadline covers all the lines, events included, and running out of time
// gives an empty result instead of an exception.
std::optional<nlohmann::json> HarnessProcess::read_reply(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return std::nullopt;
        auto line = read_line(left);
        if (!line) return std::nullopt;
        if (!line->contains("event")) return line;
        events_.push_back(std::move(*line));
    }
}

nlohmann::json HarnessProcess::call(const std::string& cmd, const nlohmann::json& args) {
    return parse_harness_line(call_text(cmd, args));
}

// Standard input is closed before the wait, since a child that reads until the end of its input
// would otherwise never exit. With no child left to wait for, status stays 0 and so does the
// result.
int HarnessProcess::finish() {
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
    int status = 0;
    if (pid_ > 0) {
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal follows the shell's convention: SIGKILL, number 9, gives 137.
    return 128 + WTERMSIG(status);
}

int HarnessProcess::kill_and_wait(int signal) {
    if (pid_ > 0) kill(pid_, signal);
    return finish();
}

// On a timeout pid_ is kept, so the child can still be reaped by finish() or the destructor.
// Standard input stays open here, so an exit is down to the signal and not to an end of input.
std::optional<int> HarnessProcess::kill_and_wait_for(int signal, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // With WNOHANG the result is 0 while the child still runs, and the loop then asks again
        // every 20 ms.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) break;
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// The file is read from its start each time, so this also works while the child runs and then
// gives what it has written so far.
std::string HarnessProcess::standard_error() const {
    std::ifstream in(stderr_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vantrel::testing
