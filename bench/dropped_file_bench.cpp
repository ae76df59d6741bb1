// Cost of read_dropped_audio_file for a 100 MB file when the reply is a JSON
// array with one number per byte (the harness's form; the page receives the
// bytes themselves, see bench/shell/bridge_load_bench.cpp): its memory, not
// the disk, is the cost.
//
//   ReadOnly          the checks and the read, bytes counted and dropped
//   Reply             the command's reply value (the array) built from the file
//   ReplySerialised   the same, then written out as JSON text
//
// Counters: held_MiB = resident memory the result holds when it is complete
// (the reply value, or the reply and its text); peak_MiB = the process's
// peak resident memory so far (monotonic: run one benchmark per process,
// --benchmark_filter=..., for each one's own peak).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/dropped_audio_file.h"
#include "commands/dropped_file_command.h"

namespace {

using namespace vantrel;

constexpr std::size_t kFileBytes = 100 * 1000 * 1000;

// A 100 MB file of varied bytes (numbers of one to three digits), made once.
class BenchFile {
public:
    BenchFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        path_ = (folder_ / "meeting.wav").string();
        std::ofstream out(path_, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::uint32_t state = 2463534242u;
        for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
            for (char& byte : block) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                byte = static_cast<char>(state);
            }
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kFileBytes - written)));
        }
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

const BenchFile& bench_file() {
    static const BenchFile file;
    return file;
}

double resident_mib() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void report(benchmark::State& state, double held) {
    state.counters["held_MiB"] = held;
    state.counters["peak_MiB"] = peak_mib();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileBytes));
}

void BM_ReadOnly(benchmark::State& state) {
    const std::string& path = bench_file().path();
    for (auto _ : state) {
        std::uint64_t total = 0;
        backend::DroppedFileSink sink{{}, [&](std::span<const std::uint8_t> piece) { total += piece.size(); }};
        auto read = backend::read_dropped_audio_file(path, sink);
        if (!read || total != kFileBytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(total);
    }
    report(state, 0);
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Reply(benchmark::State& state) {
    const std::string& path = bench_file().path();
    double held = 0;
    for (auto _ : state) {
        const double before = resident_mib();
        auto reply = commands::dropped_audio_file_reply(path);
        if (!reply || reply->size() != kFileBytes) state.SkipWithError("reply failed");
        held = resident_mib() - before;
        benchmark::DoNotOptimize(reply);
    }
    report(state, held);
}
BENCHMARK(BM_Reply)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplySerialised(benchmark::State& state) {
    const std::string& path = bench_file().path();
    double held = 0;
    for (auto _ : state) {
        const double before = resident_mib();
        auto reply = commands::dropped_audio_file_reply(path);
        if (!reply) {
            state.SkipWithError("reply failed");
            break;
        }
        std::string text = reply->dump();
        held = resident_mib() - before;
        benchmark::DoNotOptimize(text);
    }
    report(state, held);
}
BENCHMARK(BM_ReplySerialised)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
