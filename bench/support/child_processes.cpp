/*
 * Starts programs with posix_spawnp and turns their end into exit status, times and peak memory. A
 * StartedChild carries the pid and start time from spawn_child to wait_for_child, which reaps the
 * process, so each one can be waited for only once. run_child joins the two steps, and
 * run_measured_child puts another program in front of the command and replaces the memory figure
 * with the one it reports.
 */
#include "support/child_processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace vantrel::bench {

std::optional<StartedChild> spawn_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow the strings in `argv`, which outlive the call; exec needs the null entry
    // at the end.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    StartedChild child;
    // Taken before the spawn, so the wall time includes starting the process.
    child.start = std::chrono::steady_clock::now();
    int error = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly and does not report through errno.
    if (error != 0) return std::nullopt;
    return child;
}

ChildResult wait_for_child(const StartedChild& child) {
    int status = 0;
    rusage usage{};
    // A signal handled by this process can interrupt the wait, which is then repeated.
    while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    ChildResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - child.start).count();
    // A child ended by SIGTERM (15) gives 128 + 15 = 143, as a shell would report it.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

ChildResult run_child(const std::vector<std::string>& argv) {
    auto child = spawn_child(argv);
    if (!child) throw std::runtime_error("cannot start " + argv.at(0));
    return wait_for_child(*child);
}

ChildResult run_measured_child(const std::vector<std::string>& argv) {
    constexpr const char* kTime = "/usr/bin/time";
    if (::access(kTime, X_OK) != 0) throw std::runtime_error("/usr/bin/time is missing (apt-get install time)");
    std::string report = (std::filesystem::temp_directory_path() / "vantrel-bench-peak-XXXXXX").string();
    // Fills in the X's of `report` in place. Only the name is needed, so the descriptor is closed
    // and `time` writes the file itself.
    const int fd = ::mkstemp(report.data());
    if (fd < 0) throw std::runtime_error("cannot make the peak memory's report file");
    ::close(fd);
    std::vector<std::string> timed{kTime, "-f", "%M", "-o", report};
    timed.insert(timed.end(), argv.begin(), argv.end());
    ChildResult result = run_child(timed);
    long peak_kib = -1;
    std::ifstream(report) >> peak_kib;
    std::error_code ignored;
    std::filesystem::remove(report, ignored);
    // time writes "Command exited with non-zero status" before the figure
    // when the child failed: no figure then.
    result.peak_rss_kib = peak_kib > 0 ? peak_kib : 0;
    return result;
}

}  // namespace vantrel::bench
