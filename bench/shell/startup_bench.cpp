// The program's start-up, from the moment its process is spawned to the first
// animation frame of its page shell, against a minimal GTK + WebKitGTK
// program showing the same page (minimal_page_program.cpp), in the same run:
// VANTREL_BENCH_STARTS starts of each (10 by default), alternating program,
// minimal, program, minimal... Each start is a fresh process with XDG
// folders of its own (data, state, cache, config, runtime), so that no two
// starts share a single-instance socket, a pid file or WebKit's caches.
//
// The page (bench/shell/startup_page, embedded in the program's asset table
// and loaded from its folder by the minimal program) asks for an animation
// frame once it is parsed; the first callback reports, in ms since 1970,
// performance.timeOrigin + performance.now() and performance.timeOrigin (the
// start of the page's navigation) through the page's bridge: in the program
// as the start-up mark "shell_first_frame epoch_ms=… time_origin_ms=…",
// which the program prints on its standard error with its own marks; in the
// minimal program to its "echo" handler, which prints the same words on its
// standard output. A start's time runs from the benchmark's CLOCK_REALTIME
// just before the spawn to the frame's moment. Each program is ended once
// its frame is reported, and the processes it started (WebKit's) are waited
// for before the next start.
//
// Counters: program_median_s, minimal_median_s and their ratio (target: at
// most 1.25; within_target says whether it holds), the fastest and slowest
// start of each, the median time from the spawn to the page's navigation
// start (*_navigation_start_ms: the native start-up and WebKit's processes;
// the rest is the page's load and first frame) and, for the program, to each
// of its start-up marks as it prints them (program_<mark>_ms).
//
// RealPageStart/{sign_in,frame}_{program,minimal}: the real page's first
// route from the spawn, VANTREL_BENCH_STARTS starts (10 by default) of each
// (real_page_cases.h): the program (vantrel-web-test, under WebKitWebDriver)
// signed out to the sign-in form drawn, against minimal_page_program showing
// the same built page; signed in, to the frame drawn on "/" (no minimal
// figure: it cannot be signed in, its label says why). Counters: start_ms
// (from just before the WebDriver session is asked for, which spawns the
// program, to the first look that found the route's element),
// navigation_start_ms and look_ms, medians over the starts.
//
// Run under tests/support/with-desktop-session and tests/support/with-audio,
// on a screen that holds the main window (VANTREL_TEST_SCREEN=1600x1000x24).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/shell/real_page_cases.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kFrameTimeout = 20s;  // from the spawn to the reported frame
constexpr auto kEndTimeout = 10s;    // for a program and what it started to end
constexpr double kTargetRatio = 1.25;
constexpr std::string_view kMarkPrefix = "[STARTUP] ";
constexpr std::string_view kFrameReport = "shell_first_frame ";

double epoch_ms_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// What the page reports from its first animation frame: "epoch_ms=F
// time_origin_ms=O", the frame's moment and its navigation's start.
struct FrameReport {
    double frame_ms = 0;
    double navigation_start_ms = 0;
};

std::optional<double> field(std::string_view text, std::string_view name) {
    const auto at = text.find(name);
    if (at == std::string_view::npos) return std::nullopt;
    const auto value = text.substr(at + name.size());
    return parse_number(value.substr(0, value.find(' ')));
}

std::optional<FrameReport> parse_frame_report(std::string_view text) {
    const auto frame = field(text, "epoch_ms=");
    const auto origin = field(text, "time_origin_ms=");
    if (!frame || !origin) return std::nullopt;
    return FrameReport{*frame, *origin};
}

using vantrel::bench::median_of;

int start_count() {
    const char* text = std::getenv("VANTREL_BENCH_STARTS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 10;
}

// A folder for one start's XDG folders, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/vantrel-startup-XXXXXX";
        if (::mkdtemp(name) == nullptr) return;
        path_ = name;
        for (const char* sub : {"data", "state", "cache", "config", "runtime"}) ::mkdir((path_ / sub).c_str(), 0700);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool made() const { return !path_.empty(); }

    // This process's environment with the XDG folders moved here.
    std::vector<std::string> environment() const {
        const std::vector<std::pair<std::string, std::string>> moved{{"XDG_DATA_HOME", "data"},
                                                                     {"XDG_STATE_HOME", "state"},
                                                                     {"XDG_CACHE_HOME", "cache"},
                                                                     {"XDG_CONFIG_HOME", "config"},
                                                                     {"XDG_RUNTIME_DIR", "runtime"}};
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            const bool replaced = std::any_of(
                                      moved.begin(), moved.end(),
                                      [&](const auto& pair) { return variable.starts_with(pair.first + "="); }) ||
                                  variable.starts_with("VANTREL_API_BASE_URL=") ||
                                  variable.starts_with("VANTREL_PROBE_URL=");
            if (!replaced) variables.emplace_back(variable);
        }
        for (const auto& [name, sub] : moved) variables.push_back(name + "=" + (path_ / sub).string());
        // The backend and the connectivity probe: a closed port on this
        // machine, never the network.
        variables.emplace_back("VANTREL_API_BASE_URL=http://127.0.0.1:9");
        variables.emplace_back("VANTREL_PROBE_URL=http://127.0.0.1:9/generate_204");
        return variables;
    }

private:
    fs::path path_;
};

// The processes this one adopted (WebKit's, once the program that started
// them is gone), waited for up to `deadline`, then killed.
void reap_descendants(Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
        if (reaped < 0 && errno == ECHILD) return;
        if (reaped > 0) continue;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(10ms);
    }
    // Still here after the deadline: find them by their parent and kill them.
    const std::string own_pid = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        // After ") " come the state and the parent's pid.
        const std::string_view rest = std::string_view(text).substr(close + 4);
        if (rest.substr(0, rest.find(' ')) == own_pid) ::kill(std::atoi(name.c_str()), SIGKILL);
    }
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// One started program whose standard output or error comes back through a
// pipe, line by line. Ending it (at the latest when it goes out of scope)
// sends SIGTERM, then SIGKILL after kEndTimeout, and waits for what it
// started too.
class ReportingChild {
public:
    enum class Stream { Output, Error };

    ReportingChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment, Stream stream) {
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
            error_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        read_fd_ = pipe_ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const int piped = stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
        const int discarded = stream == Stream::Output ? STDERR_FILENO : STDOUT_FILENO;
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], piped);
        posix_spawn_file_actions_addopen(&actions, discarded, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args, variables;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        for (const auto& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
        variables.push_back(nullptr);
        spawned_at_ms_ = epoch_ms_now();
        spawned_at_ = Clock::now();
        const int failed = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), variables.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        if (failed != 0) {
            pid_ = -1;
            error_ = "cannot start " + argv[0] + ": " + std::strerror(failed);
        }
    }
    ~ReportingChild() {
        end();
        if (read_fd_ >= 0) ::close(read_fd_);
    }
    ReportingChild(const ReportingChild&) = delete;
    ReportingChild& operator=(const ReportingChild&) = delete;

    const std::string& error() const { return error_; }
    double spawned_at_ms() const { return spawned_at_ms_; }
    Clock::time_point spawned_at() const { return spawned_at_; }
    // The last lines read, for a failure's message.
    std::string last_lines() const {
        std::string text;
        const std::size_t first = lines_.size() > 8 ? lines_.size() - 8 : 0;
        for (std::size_t i = first; i < lines_.size(); ++i) text += "\n    " + lines_[i];
        return text;
    }

    // The next whole line, or nothing once `deadline` passed or the stream
    // closed (`closed()` tells which).
    std::optional<std::string> next_line(Clock::time_point deadline) {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                lines_.push_back(line);
                return line;
            }
            if (closed_) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) return std::nullopt;
            pollfd ready{read_fd_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(read_fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) closed_ = true;
            else pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    bool closed() const { return closed_; }

    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            const auto deadline = Clock::now() + kEndTimeout;
            int status = 0;
            pid_t reaped = 0;
            while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            if (reaped == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        reap_descendants(Clock::now() + kEndTimeout);
    }

private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
    double spawned_at_ms_ = 0;
    Clock::time_point spawned_at_;
    std::string pending_;
    std::vector<std::string> lines_;
    bool closed_ = false;
    std::string error_;
};

struct Start {
    double seconds = 0;                      // spawn → the page's first frame
    double navigation_start_ms = 0;          // spawn → the page's navigation start
    std::map<std::string, double> marks_ms;  // spawn → each start-up mark of the program, as read
};

Start start_of(const ReportingChild& child, const FrameReport& report) {
    Start start;
    start.seconds = (report.frame_ms - child.spawned_at_ms()) / 1e3;
    start.navigation_start_ms = report.navigation_start_ms - child.spawned_at_ms();
    return start;
}

double ms_since_spawn(const ReportingChild& child) {
    return std::chrono::duration<double, std::milli>(Clock::now() - child.spawned_at()).count();
}

// "[STARTUP] label +Nms" → label; T0's line ("[STARTUP] T0 set …") → "T0".
std::optional<std::string> mark_label(std::string_view line) {
    if (!line.starts_with(kMarkPrefix)) return std::nullopt;
    line.remove_prefix(kMarkPrefix.size());
    if (line.starts_with("T0 set")) return "T0";
    const auto plus = line.rfind(" +");
    if (plus == std::string_view::npos || !line.ends_with("ms")) return std::nullopt;
    return std::string(line.substr(0, plus));
}

std::expected<Start, std::string> start_program(const std::string& program) {
    ScratchFolder folder;
    if (!folder.made()) return std::unexpected(std::string("cannot make a scratch folder in /tmp"));
    ReportingChild child({program}, folder.environment(), ReportingChild::Stream::Error);
    if (!child.error().empty()) return std::unexpected(child.error());
    std::map<std::string, double> marks_ms;
    const auto deadline = child.spawned_at() + kFrameTimeout;
    while (auto line = child.next_line(deadline)) {
        const auto label = mark_label(*line);
        if (!label) continue;
        if (!label->starts_with(kFrameReport)) {
            marks_ms[*label] = ms_since_spawn(child);
            continue;
        }
        const auto report = parse_frame_report(*label);
        if (!report) return std::unexpected("unreadable frame mark: " + *line);
        marks_ms["shell_first_frame_read"] = ms_since_spawn(child);
        Start start = start_of(child, *report);
        start.marks_ms = std::move(marks_ms);
        return start;
    }
    return std::unexpected(std::string(child.closed() ? "the program ended before its page's first frame"
                                                      : "no first frame of the page within 20 s") +
                           "; its last lines:" + child.last_lines());
}

std::expected<Start, std::string> start_minimal(const std::string& minimal, const std::string& page_url) {
    ScratchFolder folder;
    if (!folder.made()) return std::unexpected(std::string("cannot make a scratch folder in /tmp"));
    ReportingChild child({minimal, page_url}, folder.environment(), ReportingChild::Stream::Output);
    if (!child.error().empty()) return std::unexpected(child.error());
    const auto deadline = child.spawned_at() + kFrameTimeout;
    while (auto line = child.next_line(deadline)) {
        if (!line->starts_with(kFrameReport)) continue;
        const auto report = parse_frame_report(*line);
        if (!report) return std::unexpected("unreadable frame line: " + *line);
        return start_of(child, *report);
    }
    return std::unexpected(std::string(child.closed() ? "the minimal program ended before its page's first frame"
                                                      : "no first frame of the minimal program's page within 20 s") +
                           "; its last lines:" + child.last_lines());
}

void BM_StartToFirstFrame(benchmark::State& state) {
    // WebKit's processes outlive the program for a moment; adopting them lets
    // each start wait for the previous one's to be gone.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string program = VANTREL_STARTUP_PROGRAM;
    const std::string minimal = VANTREL_MINIMAL_PAGE_PROGRAM;
    const std::string page_url = "file://" + std::string(VANTREL_STARTUP_PAGE_DIR) + "/index.html";
    const int starts = start_count();
    for (auto _ : state) {
        std::vector<double> program_seconds, minimal_seconds, program_navigation_ms, minimal_navigation_ms;
        std::map<std::string, std::vector<double>> marks;
        for (int i = 0; i < starts; ++i) {
            auto started = start_program(program);
            if (!started)
                return state.SkipWithError(("program start " + std::to_string(i + 1) + ": " + started.error()).c_str());
            program_seconds.push_back(started->seconds);
            program_navigation_ms.push_back(started->navigation_start_ms);
            for (const auto& [label, ms] : started->marks_ms) marks[label].push_back(ms);

            auto yardstick = start_minimal(minimal, page_url);
            if (!yardstick)
                return state.SkipWithError(
                    ("minimal start " + std::to_string(i + 1) + ": " + yardstick.error()).c_str());
            minimal_seconds.push_back(yardstick->seconds);
            minimal_navigation_ms.push_back(yardstick->navigation_start_ms);
        }
        const double program_median = median_of(program_seconds);
        const double minimal_median = median_of(minimal_seconds);
        const double ratio = program_median / minimal_median;
        state.counters["program_median_s"] = program_median;
        state.counters["minimal_median_s"] = minimal_median;
        state.counters["ratio"] = ratio;
        state.counters["within_target"] = ratio <= kTargetRatio ? 1 : 0;
        state.counters["program_min_s"] = *std::min_element(program_seconds.begin(), program_seconds.end());
        state.counters["program_max_s"] = *std::max_element(program_seconds.begin(), program_seconds.end());
        state.counters["minimal_min_s"] = *std::min_element(minimal_seconds.begin(), minimal_seconds.end());
        state.counters["minimal_max_s"] = *std::max_element(minimal_seconds.begin(), minimal_seconds.end());
        state.counters["program_navigation_start_ms"] = median_of(program_navigation_ms);
        state.counters["minimal_navigation_start_ms"] = median_of(minimal_navigation_ms);
        for (const auto& [label, values] : marks)
            if (values.size() == program_seconds.size()) state.counters["program_" + label + "_ms"] = median_of(values);
        std::printf(
            "start to first frame, median of %d: program %.3f s, minimal %.3f s, ratio %.2f (target <= %.2f: %s)\n",
            starts, program_median, minimal_median, ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "missed");
        std::fflush(stdout);
    }
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The real page's first route (real_page_cases.h, bench/shell/real_page_probe.py).
const bool real_page_cases = vantrel::bench::register_real_page_cases("BM_RealPageStart", "start", benchmark::kSecond,
                                                                      start_count);

}  // namespace

BENCHMARK_MAIN();
