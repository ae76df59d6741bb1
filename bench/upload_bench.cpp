// Time and peak memory of the single-request upload of a large recording to
// the stand-in backend on 127.0.0.1, next to `curl -F` sending the same file
// to the same endpoint in the same run.
//
// Each upload runs in a child process of its own (this program re-run with
// --upload-once, or the curl program), so that both are measured the same
// way: wall time around the child, the child's own peak resident memory by
// /usr/bin/time (wait4()'s figure would hold this process's peak).
//
//   upload_bench                          500 MiB file
//   VANTREL_UPLOAD_BENCH_MIB=100 upload_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/api_client.h"
#include "backend/backend_settings.h"
#include "backend/upload_audio.h"
#include "support/backend_stub.h"
#include "support/child_processes.h"

namespace {

namespace fs = std::filesystem;
using vantrel::bench::ChildResult;
using vantrel::bench::run_measured_child;
using namespace std::chrono_literals;

constexpr const char* kToken = "bench-token";

// The fastest run and the highest peak of one way of uploading.
struct Summary {
    double best_seconds = 0;
    long peak_rss_kib = 0;
    void add(const ChildResult& result) {
        if (best_seconds == 0 || result.seconds < best_seconds) best_seconds = result.seconds;
        peak_rss_kib = std::max(peak_rss_kib, result.peak_rss_kib);
    }
};

struct Setup {
    fs::path folder;
    fs::path audio;
    std::uintmax_t size = 0;
    std::optional<vantrel::testing::BackendStub> stub;
    Summary ours;
    Summary theirs;
};

Setup* setup = nullptr;

void write_audio_file(const fs::path& path, std::uintmax_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::uintmax_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        auto count = std::min<std::uintmax_t>(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
}

void report(benchmark::State& state, const ChildResult& result) {
    state.SetIterationTime(result.seconds);
    state.counters["peak_rss_MiB"] = static_cast<double>(result.peak_rss_kib) / 1024.0;
    state.counters["MiB_per_s"] = static_cast<double>(setup->size) / (1 << 20) / result.seconds;
}

void BM_VantrelUpload(benchmark::State& state) {
    for (auto _ : state) {
        // The program's own path: /proc/self/exe would name /usr/bin/time there.
        auto result = run_measured_child({fs::read_symlink("/proc/self/exe").string(), "--upload-once",
                                          setup->stub->base_url(), setup->audio.string()});
        if (result.exit_status != 0) state.SkipWithError("the upload failed");
        report(state, result);
        setup->ours.add(result);
    }
}

void BM_CurlCommandUpload(benchmark::State& state) {
    std::string url = setup->stub->base_url() + "/simple/meetings/upload";
    for (auto _ : state) {
        auto result = run_measured_child({"curl", "-sS", "--fail", "-o", "/dev/null", "--noproxy", "*", "-H",
                                          std::string("Authorization: Bearer ") + kToken, "-H", "Expect:", "-F",
                                          "file=@" + setup->audio.string() + ";type=audio/wav;filename=bench.wav",
                                          url});
        if (result.exit_status != 0) state.SkipWithError("curl failed");
        report(state, result);
        setup->theirs.add(result);
    }
}

BENCHMARK(BM_VantrelUpload)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommandUpload)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child: one upload with the program's own client and settings.
int upload_once(const std::string& base_url, const std::string& path) {
    auto http = vantrel::platform::HttpClient::create(vantrel::backend::shared_http_settings());
    if (!http) return 2;
    vantrel::backend::ApiClient client{base_url, "desktop-bench", *http};
    auto result = vantrel::backend::upload_audio(client, path, std::string("bench"), kToken);
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--upload-once") == 0) return upload_once(argv[2], argv[3]);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const char* mib = std::getenv("VANTREL_UPLOAD_BENCH_MIB");
    Setup state;
    state.size = static_cast<std::uintmax_t>(mib != nullptr ? std::atoi(mib) : 500) << 20;
    char pattern[] = "/tmp/vantrel-upload-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    state.folder = pattern;
    state.audio = state.folder / "recording.wav";
    int exit_code = 0;
    try {
        write_audio_file(state.audio, state.size);
        state.stub.emplace();
        setup = &state;
        benchmark::RunSpecifiedBenchmarks();
        if (state.ours.peak_rss_kib > 0 && state.theirs.peak_rss_kib > 0) {
            std::printf("\nupload of %ju MiB: vantrel / curl -F (fastest run, highest peak)\n", state.size >> 20);
            std::printf("  time:        %.2f s / %.2f s  (ratio %.2f)\n", state.ours.best_seconds,
                        state.theirs.best_seconds, state.ours.best_seconds / state.theirs.best_seconds);
            std::printf("  peak memory: %.1f MiB / %.1f MiB  (ratio %.2f)\n", state.ours.peak_rss_kib / 1024.0,
                        state.theirs.peak_rss_kib / 1024.0,
                        static_cast<double>(state.ours.peak_rss_kib) / static_cast<double>(state.theirs.peak_rss_kib));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload_bench: %s\n", error.what());
        exit_code = 1;
    }
    setup = nullptr;
    state.stub.reset();
    std::error_code ignored;
    fs::remove_all(state.folder, ignored);
    benchmark::Shutdown();
    return exit_code;
}
