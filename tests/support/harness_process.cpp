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

extern char** environ;

namespace vantrel::testing {

HarnessProcess::HarnessProcess(const std::map<std::string, std::optional<std::string>>& env,
                               const std::string& program) {
    char scratch_template[] = "/tmp/vantrel-harness-home-XXXXXX";
    if (mkdtemp(scratch_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    scratch_dir_ = scratch_template;

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        merged[name] = scratch_dir_ + "/" + name;
    }
    for (const auto& [key, value] : env) {
        if (value) merged[key] = *value;
        else merged.erase(key);
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    char stderr_template[] = "/tmp/vantrel-harness-stderr-XXXXXX";
    int stderr_fd = mkstemp(stderr_template);
    if (stderr_fd < 0) throw std::runtime_error("mkstemp failed");
    stderr_path_ = stderr_template;

    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(stderr_fd);
    if (rc != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
}

HarnessProcess::~HarnessProcess() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir_, ignored);
}

void HarnessProcess::send_line(const std::string& line) {
    std::string text = line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(stdin_fd_, data, left);
        if (n < 0) throw std::runtime_error("write to harness failed");
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void HarnessProcess::send(const std::string& cmd, const nlohmann::json& args) {
    send_line(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
}

std::optional<nlohmann::json> HarnessProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_discarded()) throw std::runtime_error("harness wrote a line that is not JSON: " + line);
            return parsed;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{stdout_fd_, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

nlohmann::json HarnessProcess::call(const std::string& cmd, const nlohmann::json& args) {
    send(cmd, args);
    for (;;) {
        auto line = read_line();
        if (!line) throw std::runtime_error("no reply from harness to " + cmd);
        if (line->contains("event")) {
            events_.push_back(*line);
            continue;
        }
        return *line;
    }
}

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
    return 128 + WTERMSIG(status);
}

int HarnessProcess::kill_and_wait(int signal) {
    if (pid_ > 0) kill(pid_, signal);
    return finish();
}

std::string HarnessProcess::standard_error() const {
    std::ifstream in(stderr_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vantrel::testing
