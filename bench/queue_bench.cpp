// Queues of 1,000 to 10,000 jobs, each with a chunked upload state of 12
// chunks (an hour of recording in 5 MiB chunks): the whole-file save (text,
// temporary file, flush, rename, folder sync), the same save in a tmpfs
// folder (where the sync costs nothing: the save without its fsync), the
// load (read, parse, repairs, purge of old failures), and the text alone
// each way. BM_AgainstPython prints, in one run, our load and save beside
// Python's json.loads (and json.dumps) of the same file, the ratio and the
// peak memory of both. BM_QueueScaling prints how the text's writing and
// reading grow from 1,000 to 10,000 jobs.

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "queue/queue_file.h"
#include "queue/queue_file_text.h"
#include "queue/queue_store.h"
#include "support/sample_queue.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

// /dev/shm when there is one: a folder whose sync costs nothing.
fs::path memory_folder() {
    std::error_code ignored;
    return fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

class ScratchQueue {
public:
    explicit ScratchQueue(int jobs, const fs::path& parent = fs::temp_directory_path()) {
        std::string pattern = (parent / "vantrel-queue-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        store.path = folder_ / "queue.json";
        store.audio_dir = folder_ / "audio";
        store.jobs = bench::sample_queue_jobs(jobs, folder_ / "audio");
    }
    ~ScratchQueue() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    queue::QueueStore store;

private:
    fs::path folder_;
};

void BM_SaveQueue(benchmark::State& state) {
    ScratchQueue queue(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!queue.store.persist()) state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(queue.store.path));
}
BENCHMARK(BM_SaveQueue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveQueueWithoutSync(benchmark::State& state) {
    ScratchQueue queue(static_cast<int>(state.range(0)), memory_folder());
    for (auto _ : state) {
        if (!queue.store.persist()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveQueueWithoutSync)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadQueue(benchmark::State& state) {
    const auto jobs = static_cast<std::size_t>(state.range(0));
    ScratchQueue queue(static_cast<int>(jobs));
    if (!queue.store.persist()) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = queue::QueueStore::load(queue.store.path, queue.store.audio_dir);
        if (!loaded || loaded->jobs.size() != jobs) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadQueue)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The text in the blocks the save writes (the blocks only counted here).
std::size_t queue_text_bytes(const std::vector<queue::QueueJob>& jobs) {
    std::size_t bytes = 0;
    queue::write_queue_text(jobs, [&](std::string_view block) {
        bytes += block.size();
        return true;
    });
    return bytes;
}

void BM_QueueText(benchmark::State& state) {
    ScratchQueue queue(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(queue_text_bytes(queue.store.jobs));
}
BENCHMARK(BM_QueueText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadQueueFileBytes(benchmark::State& state) {
    ScratchQueue queue(static_cast<int>(state.range(0)), memory_folder());
    if (!queue.store.persist()) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto bytes = queue::read_queue_file_bytes(queue.store.path);
        if (!bytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadQueueFileBytes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseQueueText(benchmark::State& state) {
    ScratchQueue queue(static_cast<int>(state.range(0)));
    const std::string text = queue::queue_file_text(queue.store.jobs);
    for (auto _ : state) {
        auto jobs = queue::parse_queue_file(text);
        if (!jobs) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(jobs);
    }
}
BENCHMARK(BM_ParseQueueText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

double peak_resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1.0;
}

// Starts a new high-water mark at the current resident size.
void reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

// Python's median json.loads and json.dumps(indent=2) times of the file, in
// ms, and its peak memory in MB; nothing when it cannot run.
constexpr const char* kPythonPeer =
    "import json, resource, statistics, sys, time\n"
    "text = open(sys.argv[1], encoding='utf-8').read()\n"
    "loads, dumps = [], []\n"
    "for _ in range(int(sys.argv[2])):\n"
    "    t = time.perf_counter(); d = json.loads(text); loads.append(time.perf_counter() - t)\n"
    "    t = time.perf_counter(); json.dumps(d, indent=2, ensure_ascii=False); dumps.append(time.perf_counter() - t)\n"
    "print(statistics.median(loads) * 1e3, statistics.median(dumps) * 1e3,\n"
    "      resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)\n";

struct PythonTimes {
    double loads_ms = 0, dumps_ms = 0, peak_mb = 0;
};

std::optional<PythonTimes> python_times(const fs::path& file, int runs) {
    const fs::path script = file.parent_path() / "peer.py";
    std::ofstream(script) << kPythonPeer;
    const std::string command = fmt::format("/usr/bin/python3 '{}' '{}' {}", script.string(), file.string(), runs);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    PythonTimes times;
    const int read = std::fscanf(pipe, "%lf %lf %lf", &times.loads_ms, &times.dumps_ms, &times.peak_mb);
    const int status = ::pclose(pipe);
    if (read != 3 || status != 0) return std::nullopt;
    return times;
}

// Ours and Python's on the same file, the runs of each side interleaved in
// rounds; medians.
void BM_AgainstPython(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    reset_peak_resident();
    ScratchQueue queue(jobs, memory_folder());
    if (!queue.store.persist()) state.SkipWithError("save failed");
    const std::uintmax_t bytes = fs::file_size(queue.store.path);
    constexpr int kRounds = 5;
    constexpr int kRunsPerRound = 5;
    for (auto _ : state) {
        std::vector<double> load, save, peer_loads, peer_dumps;
        double peer_peak = 0;
        for (int round = 0; round < kRounds; ++round) {
            load.push_back(median_ms(kRunsPerRound, [&] {
                auto loaded = queue::QueueStore::load(queue.store.path, queue.store.audio_dir);
                if (!loaded || loaded->jobs.size() != static_cast<std::size_t>(jobs))
                    state.SkipWithError("load failed");
                benchmark::DoNotOptimize(loaded);
            }));
            save.push_back(median_ms(kRunsPerRound, [&] {
                if (!queue.store.persist()) state.SkipWithError("save failed");
            }));
            auto peer = python_times(queue.store.path, kRunsPerRound);
            if (!peer) {
                state.SkipWithError("/usr/bin/python3 failed");
                return;
            }
            peer_loads.push_back(peer->loads_ms);
            peer_dumps.push_back(peer->dumps_ms);
            peer_peak = std::max(peer_peak, peer->peak_mb);
        }
        const double our_load = median(load), our_save = median(save);
        const double py_load = median(peer_loads), py_dump = median(peer_dumps);
        state.counters["load_ms"] = our_load;
        state.counters["save_ms"] = our_save;
        state.counters["python_loads_ms"] = py_load;
        state.counters["load_over_python"] = our_load / py_load;
        fmt::print(stderr,
                   "{} jobs ({:.1f} MB): ours load {:.2f} ms, save {:.2f} ms (tmpfs: no fsync cost); "
                   "python3 json.loads {:.2f} ms, json.dumps {:.2f} ms; load / loads = {:.2f}, save / loads = {:.2f}; "
                   "peak resident memory: ours {:.1f} MB, python {:.1f} MB\n",
                   jobs, static_cast<double>(bytes) / 1e6, our_load, our_save, py_load, py_dump, our_load / py_load,
                   our_save / py_load, peak_resident_mb(), peer_peak);
    }
}
BENCHMARK(BM_AgainstPython)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// How the text's two ends grow from 1,000 to 10,000 jobs, in one run: the
// text written (in the save's blocks), the file's bytes read back, and the
// whole save (tmpfs: no sync) and load for comparison. Medians of
// interleaved runs; the ratio of 10,000 to 1,000 should stay within 12 (10
// would be linear) for the text and the read.
void BM_QueueScaling(benchmark::State& state) {
    constexpr int kRuns = 7;
    ScratchQueue small(1000, memory_folder()), large(10000, memory_folder());
    if (!small.store.persist() || !large.store.persist()) state.SkipWithError("save failed");
    struct Step {
        const char* name;
        double limit;  // 0: printed only
        std::function<void(ScratchQueue&)> run;
        std::vector<double> small_ms, large_ms;
    };
    std::vector<Step> steps{
        {"text", 12.0, [](ScratchQueue& q) { benchmark::DoNotOptimize(queue_text_bytes(q.store.jobs)); }, {}, {}},
        {"file bytes read",
         12.0,
         [&](ScratchQueue& q) {
             auto bytes = queue::read_queue_file_bytes(q.store.path);
             if (!bytes) state.SkipWithError("read failed");
             benchmark::DoNotOptimize(bytes);
         },
         {},
         {}},
        {"save (tmpfs)",
         0.0,
         [&](ScratchQueue& q) {
             if (!q.store.persist()) state.SkipWithError("save failed");
         },
         {},
         {}},
        {"load",
         0.0,
         [&](ScratchQueue& q) {
             auto loaded = queue::QueueStore::load(q.store.path, q.store.audio_dir);
             if (!loaded) state.SkipWithError("load failed");
             benchmark::DoNotOptimize(loaded);
         },
         {},
         {}},
    };
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (Step& step : steps) {
                step.small_ms.push_back(median_ms(1, [&] { step.run(small); }));
                step.large_ms.push_back(median_ms(1, [&] { step.run(large); }));
            }
        }
        bool met = true;
        for (const Step& step : steps) {
            const double a = median(step.small_ms), b = median(step.large_ms), ratio = b / a;
            state.counters[std::string(step.name) + "_ratio"] = ratio;
            const bool ok = step.limit == 0.0 || ratio <= step.limit;
            met = met && ok;
            fmt::print(
                stderr, "queue {:<16} 1,000 jobs {:7.2f} ms, 10,000 jobs {:8.2f} ms: ratio {:6.2f}{}\n", step.name, a,
                b, ratio,
                step.limit == 0.0 ? "" : fmt::format(" (target <= {:.0f}: {})", step.limit, ok ? "met" : "MISSED"));
        }
        if (!met) state.SkipWithError("a ratio is above its target");
    }
}
BENCHMARK(BM_QueueScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
