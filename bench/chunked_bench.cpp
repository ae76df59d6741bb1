// Throughput of the chunked upload of a large recording to the stand-in
// backend on 127.0.0.1 (start, every 5 MiB chunk with its SHA-256, finalize),
// next to `curl -F` posting the same file in one request to the same server
// in the same run. The split into chunk files is measured on its own.
//
//   chunked_bench                           200 MB recording
//   VANTREL_CHUNKED_BENCH_MB=50 chunked_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/backend_settings.h"
#include "backend/chunk_splitter.h"
#include "backend/chunked_protocol.h"
#include "app/uuid_text.h"
#include "audio/wav_file.h"
#include "support/backend_stub.h"
#include "support/child_processes.h"

namespace {

namespace fs = std::filesystem;
using vantrel::bench::run_child;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "bench-token";

struct Setup {
    fs::path folder;
    fs::path recording;
    std::uintmax_t size = 0;
    std::optional<vantrel::testing::BackendStub> stub;
    std::vector<vantrel::backend::ChunkState> chunks;
    double best_chunked = 0;
    double best_curl = 0;
};

Setup* setup = nullptr;

// A 16 kHz mono 16-bit recording of noise, `bytes` long with its header.
void write_recording(const fs::path& path, std::uintmax_t bytes) {
    auto writer = vantrel::audio::WavWriter::create(path, 1, 16000);
    if (!writer) throw std::runtime_error(writer.error());
    std::mt19937 random(42);
    std::vector<std::int16_t> block(1 << 16);
    for (std::uintmax_t samples = (bytes - 44) / 2; samples > 0;) {
        std::size_t count = static_cast<std::size_t>(std::min<std::uintmax_t>(samples, block.size()));
        for (std::size_t i = 0; i < count; ++i) block[i] = static_cast<std::int16_t>(random());
        if (!writer->write_samples(std::span<const std::int16_t>(block.data(), count)))
            throw std::runtime_error("cannot write the recording");
        samples -= count;
    }
    if (!writer->finalize()) throw std::runtime_error("cannot finish the recording");
}

double mb_per_s(double seconds) { return static_cast<double>(setup->size) / 1e6 / seconds; }

void keep_best(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

void BM_SplitIntoChunks(benchmark::State& state) {
    for (auto _ : state) {
        fs::path folder = setup->folder / ("split-" + vantrel::app::new_uuid_v4());
        auto start = Clock::now();
        auto chunks = vantrel::backend::split_wav_into_chunks(setup->recording, folder);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!chunks) state.SkipWithError(chunks.error().text().c_str());
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = mb_per_s(seconds);
        fs::remove_all(folder);
    }
}

void BM_ChunkedUpload(benchmark::State& state) {
    auto http = vantrel::platform::HttpClient::create(vantrel::backend::shared_http_settings());
    if (!http) {
        state.SkipWithError("no HTTP client");
        return;
    }
    vantrel::backend::ChunkedUploader uploader{setup->stub->base_url(), "desktop-bench", *http, {}};
    for (auto _ : state) {
        std::vector<vantrel::backend::ChunkState> chunks = setup->chunks;
        std::string key = vantrel::app::new_uuid_v4();
        auto start = Clock::now();
        auto session = vantrel::backend::start_session(uploader, kToken, key, std::nullopt);
        bool ok = session.has_value();
        for (auto& chunk : chunks) {
            if (!ok) break;
            ok = vantrel::backend::upload_chunk(uploader, kToken, *session, chunk, std::nullopt).has_value();
        }
        if (ok)
            ok = vantrel::backend::finalize_session(uploader, kToken, *session, key, "bench",
                                                    static_cast<std::uint32_t>(chunks.size()), std::nullopt,
                                                    std::nullopt)
                     .has_value();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) state.SkipWithError("the chunked upload failed");
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = mb_per_s(seconds);
        state.counters["chunks"] = static_cast<double>(chunks.size());
        keep_best(setup->best_chunked, seconds);
    }
}

void BM_CurlSingleRequest(benchmark::State& state) {
    std::string url = setup->stub->base_url() + "/simple/meetings/upload";
    for (auto _ : state) {
        auto curl = run_child({"curl", "-sS", "--fail", "-o", "/dev/null", "--noproxy", "*", "-H",
                               std::string("Authorization: Bearer ") + kToken, "-H", "Expect:", "-F",
                               "file=@" + setup->recording.string() + ";type=audio/wav;filename=bench.wav", url});
        const double seconds = curl.seconds;
        if (curl.exit_status != 0) state.SkipWithError("curl failed");
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = mb_per_s(seconds);
        keep_best(setup->best_curl, seconds);
    }
}

BENCHMARK(BM_SplitIntoChunks)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkedUpload)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlSingleRequest)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const char* mb = std::getenv("VANTREL_CHUNKED_BENCH_MB");
    Setup state;
    state.size = static_cast<std::uintmax_t>(mb != nullptr ? std::atoi(mb) : 200) * 1'000'000u;
    char pattern[] = "/tmp/vantrel-chunked-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    state.folder = pattern;
    state.recording = state.folder / "recording.wav";
    int exit_code = 0;
    try {
        write_recording(state.recording, state.size);
        state.size = fs::file_size(state.recording);
        auto chunks = vantrel::backend::split_wav_into_chunks(state.recording, state.folder / "chunks");
        if (!chunks) throw std::runtime_error(chunks.error().text());
        state.chunks = std::move(*chunks);
        state.stub.emplace();
        setup = &state;
        benchmark::RunSpecifiedBenchmarks();
        if (state.best_chunked > 0 && state.best_curl > 0) {
            std::printf("\nupload of %.0f MB: chunked (%zu chunks) / curl -F in one request (fastest run)\n",
                        static_cast<double>(state.size) / 1e6, state.chunks.size());
            std::printf("  time:       %.2f s / %.2f s  (ratio %.2f)\n", state.best_chunked, state.best_curl,
                        state.best_chunked / state.best_curl);
            std::printf("  throughput: %.1f MB/s / %.1f MB/s\n", static_cast<double>(state.size) / 1e6 / state.best_chunked,
                        static_cast<double>(state.size) / 1e6 / state.best_curl);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "chunked_bench: %s\n", error.what());
        exit_code = 1;
    }
    setup = nullptr;
    state.stub.reset();
    std::error_code ignored;
    fs::remove_all(state.folder, ignored);
    benchmark::Shutdown();
    return exit_code;
}
