// Both captures of a recording (the microphone thread and the system-audio
// loop-back) running for 60 s against the sound server, and, in the same
// run, parecord capturing the same two sources: prints the CPU time of this
// process next to the CPU time of the parecord processes, and their ratio.
//
// Needs a sound server: run it under tests/support/with-audio.
//   tests/support/with-audio -- build/default/bench/capture_bench
// VANTREL_CAPTURE_BENCH_SECONDS shortens or lengthens the capture.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"
#include "support/child_processes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantrel::bench::spawn_child;
using vantrel::bench::StartedChild;
using vantrel::bench::wait_for_child;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of each thread of this process, by thread name.
std::vector<std::pair<std::string, double>> thread_cpu_seconds() {
    std::vector<std::pair<std::string, double>> threads;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        if (values.size() < 13) continue;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        threads.emplace_back(text.substr(open + 1, close - open - 1),
                             (std::stod(values[11]) + std::stod(values[12])) / ticks);
    }
    return threads;
}

long own_peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A number of a "Name:   value" line of a /proc status file; 0 when absent.
long status_value(const fs::path& status, std::string_view name) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::atol(line.c_str() + name.size() + 1);
    return 0;
}

// The context switches of every thread of a process ("self" or a pid): each
// one is a wake-up, most of them for a packet of the sound server.
long context_switches(const std::string& process) {
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / process / "task", error))
        total += status_value(task.path() / "status", "voluntary_ctxt_switches") +
                 status_value(task.path() / "status", "nonvoluntary_ctxt_switches");
    return total;
}

// The CPU time and wake-ups of parecord processes, and the highest peak RSS among them.
struct Reference {
    double cpu_seconds = 0;
    long peak_rss_kib = 0;
    long switches = 0;  // during our capture
};

// Stops the parecord processes (SIGINT lets them finish their files) and
// measures them. Their peak RSS comes from their own /proc status, since
// wait4() reports at least this process's peak for a child it started.
Reference stop_and_measure(const std::vector<StartedChild>& children, const std::vector<long>& switches_before) {
    Reference reference;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::string pid = std::to_string(children[i].pid);
        reference.peak_rss_kib = std::max(reference.peak_rss_kib,
                                          status_value(fs::path("/proc") / pid / "status", "VmHWM"));
        reference.switches += context_switches(pid) - switches_before[i];
        ::kill(children[i].pid, SIGINT);
        reference.cpu_seconds += wait_for_child(children[i]).cpu_seconds;
    }
    return reference;
}

std::vector<long> switches_of(const std::vector<StartedChild>& children) {
    std::vector<long> counts;
    for (const auto& child : children) counts.push_back(context_switches(std::to_string(child.pid)));
    return counts;
}

struct Sources {
    std::string microphone;  // the server's names
    std::string monitor;
};

std::optional<Sources> default_sources() {
    auto connection = vantrel::platform::PulseConnection::connect("Vantrel capture bench");
    if (!connection) return std::nullopt;
    vantrel::platform::PulseLock lock(**connection);
    auto mic = vantrel::platform::default_input_device_locked(**connection);
    auto server = vantrel::platform::query_server_locked(**connection);
    if (!mic || !*mic || !server) return std::nullopt;
    auto sink = vantrel::platform::find_sink_locked(**connection, server->default_sink);
    if (!sink) return std::nullopt;
    return Sources{(*mic)->source_name, sink->monitor_source};
}

void BM_CaptureBothSources(benchmark::State& state) {
    const char* configured = std::getenv("VANTREL_CAPTURE_BENCH_SECONDS");
    const auto seconds = std::chrono::seconds(configured != nullptr ? std::atoi(configured) : 60);
    auto sources = default_sources();
    if (!sources) {
        state.SkipWithError("no sound server with a microphone and an output: run under tests/support/with-audio");
        for (auto _ : state) {
        }
        return;
    }
    const fs::path dir = fs::temp_directory_path() / fmt::format("vantrel-capture-bench-{}", ::getpid());
    fs::create_directories(dir);

    for (auto _ : state) {
        // parecord as the reference: the microphone as mono 16-bit at its own
        // rate, the monitor in its own format; once with the same 20 ms
        // fragments as ours, once with the server's default fragments.
        std::vector<StartedChild> small, large;
        for (const auto& [fragments, pids] :
             {std::pair{std::string("--latency-msec=20"), &small}, std::pair{std::string(), &large}}) {
            auto with = [&](std::vector<std::string> argv) {
                if (!fragments.empty()) argv.insert(argv.begin() + 1, fragments);
                return argv;
            };
            const std::string tag = fragments.empty() ? "default" : "20ms";
            // One that cannot start counts for no CPU time.
            auto start = [&](std::vector<std::string> argv) {
                if (auto child = spawn_child(with(std::move(argv)))) pids->push_back(*child);
            };
            start({"parecord", "-d", sources->microphone, "--channels=1", "--format=s16le", "--fix-rate",
                   "--file-format=wav", (dir / ("parecord-mic-" + tag + ".wav")).string()});
            start({"parecord", "-d", sources->monitor, "--fix-format", "--fix-rate", "--fix-channels",
                   "--file-format=wav", (dir / ("parecord-system-" + tag + ".wav")).string()});
        }

        const std::vector<long> small_before = switches_of(small), large_before = switches_of(large);
        const long own_before = context_switches("self");
        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        auto stalls = std::make_shared<vantrel::recording::DiskStalls>();  // as one recorder's
        vantrel::recording::PulseLoopbackCapture loopback(stalls);
        auto started = loopback.start(dir / "system.wav");
        auto recording = std::make_shared<std::atomic<bool>>(true);
        auto paused = std::make_shared<std::atomic<bool>>(false);
        auto mic = vantrel::recording::start_mic_thread(dir / "mic.wav", std::nullopt, recording, paused, stalls);
        auto init = vantrel::recording::wait_for_mic_init(mic.init);
        std::this_thread::sleep_for(seconds);
        const auto threads = thread_cpu_seconds();
        const Reference small_ref = stop_and_measure(small, small_before),
                        large_ref = stop_and_measure(large, large_before);
        const long own_switches = context_switches("self") - own_before;
        recording->store(false);
        (void)mic.thread.join();
        if (started) (void)loopback.stop();
        const double ours = process_cpu_seconds() - cpu_before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();

        const double reference_small = small_ref.cpu_seconds, reference_large = large_ref.cpu_seconds;

        if (!started || !init) {
            state.SkipWithError("a capture did not start");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["ours_cpu_s"] = ours;
        state.counters["parecord_20ms_cpu_s"] = reference_small;
        state.counters["parecord_default_cpu_s"] = reference_large;
        const double ratio = reference_small > 0 ? ours / reference_small : 0.0;
        state.counters["ours_over_parecord_20ms"] = ratio;
        const double rss_mib = static_cast<double>(own_peak_rss_kib()) / 1024.0;
        fmt::print("capture of both sources for {:.1f} s (the machine may be shared: figures vary)\n", wall);
        fmt::print(
            "  this process (microphone thread + loop-back): {:.3f} s CPU  peak RSS {:.1f} MiB (whole process)\n", ours,
            rss_mib);
        fmt::print(
            "  two parecord, 20 ms fragments:                {:.3f} s CPU  peak RSS {:.1f} MiB each at most  "
            "(ratio ours/parecord {:.2f}, target <= 0.80: {})\n",
            reference_small, static_cast<double>(small_ref.peak_rss_kib) / 1024.0, ratio,
            ratio <= 0.80 ? "met" : "MISSED");
        fmt::print(
            "  two parecord, server's default fragments:     {:.3f} s CPU  peak RSS {:.1f} MiB each at most  "
            "(ratio ours/parecord {:.2f})\n",
            reference_large, static_cast<double>(large_ref.peak_rss_kib) / 1024.0,
            reference_large > 0 ? ours / reference_large : 0.0);
        fmt::print(
            "  wake-ups (context switches) per second: ours {:.0f}, parecord 20 ms {:.0f}, parecord default {:.0f}\n",
            own_switches / wall, small_ref.switches / wall, large_ref.switches / wall);
        fmt::print("  CPU per wake-up: ours {:.1f} us, parecord 20 ms {:.1f} us, parecord default {:.1f} us\n",
                   own_switches > 0 ? ours / own_switches * 1e6 : 0.0,
                   small_ref.switches > 0 ? reference_small / small_ref.switches * 1e6 : 0.0,
                   large_ref.switches > 0 ? reference_large / large_ref.switches * 1e6 : 0.0);
        fmt::print("  our threads (CPU since the process started):\n");
        for (const auto& [name, cpu] : threads)
            if (cpu > 0.0) fmt::print("    {:<16} {:.2f} s\n", name, cpu);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

BENCHMARK(BM_CaptureBothSources)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
