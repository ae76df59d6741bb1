// The stop of a 60-minute Both recording (48 kHz mono microphone, 48 kHz
// stereo system audio) through stop_and_process, on the recorder's fake
// devices (each start links the generated tracks into place): the time the
// stop takes to reply (its 1.5 s wait for the live stream included) and its
// peak memory, which must stay under 64 MB whatever the recording's length.
// Printed next to the merge + 16 kHz copy of the same files done directly
// (the work of bench/wav_bench), so the stop's own cost shows. The probe goes
// to the tests' stand-in backend on 127.0.0.1. Needs about 2.5 GB free in the
// temporary folder.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/merge.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_file.h"
#include "flows/recording_control.h"
#include "flows/stop_processing.h"
#include "support/backend_stub.h"
#include "support/hour_recording.h"
#include "support/recording_files.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;
using namespace std::chrono_literals;

using bench::kHourSeconds;
constexpr double kPeakLimitMb = 64.0;

bench::HourLongRecording& recording() {
    static bench::HourLongRecording r("stop-bench");
    return r;
}

double direct_seconds = 0.0;

void BM_MergeAndCopyDirectly(benchmark::State& state) {
    bench::HourLongRecording& r = recording();
    const fs::path merged = r.dir / "merged-direct.wav";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto merge = audio::merge_audio(r.mic, r.system, merged, 0.0, 0.0);
        auto copy = merge ? audio::downsample_to_16k(merged) : std::unexpected(merge.error());
        if (!copy || !copy->has_value()) {
            state.SkipWithError("merge or copy failed");
            return;
        }
        direct_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(direct_seconds);
        state.counters["wall_s"] = direct_seconds;
        fmt::print(stderr, "merge + 16 kHz copy of {} min, done directly: {:.2f} s\n", kHourSeconds / 60,
                   direct_seconds);
        fs::remove(**copy);
    }
}
BENCHMARK(BM_MergeAndCopyDirectly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_StopOfOneHourBothRecording(benchmark::State& state) {
    bench::HourLongRecording& r = recording();
    testing::BackendStub stub;
    const fs::path data = r.dir / "data";
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove_all(data, ignored);
        auto made = bench::linked_app_state(r, data, stub);
        if (!made) {
            state.SkipWithError(made.error().c_str());
            return;
        }
        auto app_state = std::move(*made);
        if (!flows::start_recording(*app_state, recording::AudioMode::Both)) {
            state.SkipWithError("start failed");
            return;
        }
        const bool reset = bench::reset_peak_resident();
        const double before = bench::peak_resident_mb();
        const auto start = std::chrono::steady_clock::now();
        auto stopped = flows::stop_and_process(*app_state, std::nullopt, std::string("Bench"));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peak = bench::peak_resident_mb();
        if (!stopped) {
            state.SkipWithError(stopped.error().text().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["reply_s"] = seconds;
        state.counters["peak_MB"] = peak;
        state.counters["direct_merge_copy_s"] = direct_seconds;
        fmt::print(stderr,
                   "stop_and_process of a {}-minute Both recording: replied in {:.2f} s (1.5 s of it the live "
                   "stream's wait; merge + copy done directly: {:.2f} s); peak resident memory {:.1f} MB (at start "
                   "{:.1f} MB{}) — {}\n",
                   kHourSeconds / 60, seconds, direct_seconds, peak, before, reset ? "" : ", mark not resettable",
                   peak < kPeakLimitMb ? "under 64 MB" : "OVER 64 MB");
        if (peak >= kPeakLimitMb) state.SkipWithError("peak memory above 64 MB");
        app_state->request_shutdown();
    }
    std::error_code ignored;
    fs::remove_all(data, ignored);
}
BENCHMARK(BM_StopOfOneHourBothRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
