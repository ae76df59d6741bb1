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
    int exit_status = -1;    // 128 + the signal when one ended it
    double seconds = 0;      // wall time from the start
    double cpu_seconds = 0;  // user + system
    long peak_rss_kib = 0;   // see run_measured_child: wait4()'s figure is not the child's own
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

// run_child with the child's own peak memory. wait4()'s figure after
// posix_spawn is not that: the child starts in the parent's address space
// (vfork), and the kernel keeps the larger of the old and the new space's
// high-water marks at exec, so a child of a large parent reports at least
// the parent's peak. The child runs under /usr/bin/time, which forks and
// execs it from its own small process and reports its peak (%M); the time
// and CPU figures are those of that small process, the child included.
// Throws when /usr/bin/time is missing or the child cannot be started.
ChildResult run_measured_child(const std::vector<std::string>& argv);

}  // namespace vantrel::bench
