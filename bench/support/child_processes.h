#pragma once
// Child processes of the benchmarks: programs run to completion with their
// wall time and peak memory measured.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::bench {

struct ChildResult {
    int exit_status = -1;  // 128 + the signal when one ended it
    double seconds = 0;    // wall time from the start
    double cpu_seconds = 0;  // user + system
    long peak_rss_kib = 0;
};

// A child started and not yet waited for.
struct StartedChild {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
};

// Starts argv (looked up on PATH) with no input and its output thrown away;
// nothing when it cannot be started.
std::optional<StartedChild> spawn_child(const std::vector<std::string>& argv);
// Waits for a started child and measures it.
ChildResult wait_for_child(const StartedChild& child);

// spawn_child, then wait_for_child. Throws when the child cannot be started.
ChildResult run_child(const std::vector<std::string>& argv);

}  // namespace vantrel::bench
