// One meeting-detection scan (the detection loop runs one every 2 s): the
// process list, the socket counts of every row that matches and the
// browser step, over a generated /proc tree of 1,000 processes and 5,000
// sockets (target: under 20 ms), and over this machine's own /proc.
//
// The generated desktop has Zoom and Slack running without a call and
// Chrome in one (3 UDP endpoints), so the scan counts four rows and
// answers the browser fallback. No X display is asked (DISPLAY is unset).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "desktop/meeting_detection.h"
#include "support/fake_proc_tree.h"
#include "support/scratch_folder.h"

namespace {

using namespace vantrel;

constexpr int kProcesses = 1000;
constexpr int kSocketsPerProcess = 5;  // 5,000 sockets in all

const std::filesystem::path& generated_proc() {
    static testing::ScratchFolder folder("vantrel-bench-proc-");
    static const std::filesystem::path root = [] {
        testing::FakeProcTree tree(folder / "proc");
        std::uint64_t inode = 100000;
        for (int i = 0; i < kProcesses; ++i) {
            const int pid = 1000 + i;
            std::string name = "worker-" + std::to_string(i);
            if (i == 300) name = "zoom";
            if (i == 500) name = "slack";
            if (i >= 700 && i < 704) name = "chrome";
            std::vector<std::uint64_t> sockets;
            for (int s = 0; s < kSocketsPerProcess; ++s) {
                sockets.push_back(++inode);
                // Chrome's first process holds the three UDP endpoints of a call.
                const bool udp = (i == 700 && s < 3) || (i != 700 && name != "zoom" && name != "slack" && s == 4);
                const char* table = udp ? (s % 2 ? "udp6" : "udp") : (s % 2 ? "tcp6" : "tcp");
                tree.add_socket(table, inode, udp ? 7 : (s == 0 ? 10 : 1));
            }
            if (i % 3 == 0) tree.add_process(pid, std::nullopt, name, sockets);  // another user's: comm only
            else tree.add_process(pid, "/usr/bin/" + name, name, sockets);
        }
        tree.write_tables();
        return tree.root();
    }();
    return root;
}

// The scan prints its count lines: sent to /dev/null while it runs.
class QuietStandardOutput {
public:
    QuietStandardOutput() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~QuietStandardOutput() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

void scan(benchmark::State& state, const std::filesystem::path& root) {
    ::unsetenv("DISPLAY");
    QuietStandardOutput quiet;
    for (auto _ : state) {
        desktop::LiveDesktopView desktop(root);
        benchmark::DoNotOptimize(desktop::detect_meeting_app(desktop));
    }
}

void BM_ScanGeneratedProc(benchmark::State& state) {
    const auto& root = generated_proc();
    {
        desktop::LiveDesktopView check(root);
        if (check.process_names().size() != kProcesses) state.SkipWithError("the generated tree is incomplete");
    }
    scan(state, root);
}
BENCHMARK(BM_ScanGeneratedProc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScanThisMachine(benchmark::State& state) {
    scan(state, "/proc");
    desktop::LiveDesktopView desktop("/proc");
    state.counters["processes"] = static_cast<double>(desktop.process_names().size());
}
BENCHMARK(BM_ScanThisMachine)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
