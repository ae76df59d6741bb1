// The start-up recovery of three 60-minute Both recordings that a crash
// left behind (48 kHz mono microphone, 48 kHz stereo system audio, both
// headers never finalised): header repairs, three merges, three 16 kHz
// copies and three new jobs. Prints the wall time and the peak resident
// memory of the whole step (which must stay under 64 MB), and the time per
// recording, to be read next to wav_bench's merge and copy of one hour.
// Needs about 4.5 GB free in the temporary folder; everything it writes is
// removed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wav_file.h"
#include "backend/backend_test_helpers.h"
#include "flows/app_state.h"
#include "flows/orphan_recovery.h"
#include "support/recording_files.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kSeconds = 60 * 60;
constexpr int kRecordings = 3;
constexpr double kPeakLimitMb = 64.0;

void BM_RecoveryOfThreeOneHourBothRecordings(benchmark::State& state) {
    testing::ScratchFolder folder("vantrel-recovery-bench-");
    for (auto _ : state) {
        app::AppDataPaths paths;
        paths.data_dir = folder.path() / "data";
        paths.audio_dir = paths.data_dir / "audio";
        paths.queue_path = paths.data_dir / "queue.json";
        fs::remove_all(paths.data_dir);
        fs::create_directories(paths.audio_dir);
        fmt::print(stderr, "generating {} orphan recordings of {} minutes in {} ...\n", kRecordings, kSeconds / 60,
                   paths.audio_dir.string());
        for (int i = 0; i < kRecordings; ++i) {
            const std::string key = fmt::format("20250101_1{}0000_ab12cd3{}", i, i);
            bench::write_noisy_tone_track(paths.audio_dir / ("mic-" + key + ".wav"), 1, kRate, kSeconds, 440.0, false);
            bench::write_noisy_tone_track(paths.audio_dir / ("system-" + key + ".wav"), 2, kRate, kSeconds, 1000.0,
                                          false);
        }
        queue::QueueStore store;
        store.path = paths.queue_path;
        store.audio_dir = paths.audio_dir;
        auto app_state = flows::new_app_state(paths, testing::client_for("http://127.0.0.1:9"),
                                              std::make_shared<queue::QueueHandle>(std::move(store)), {});
        const flows::OrphanScanLimits limits{std::chrono::system_clock::now(), {}};

        const bool reset = bench::reset_peak_resident();
        const auto start = std::chrono::steady_clock::now();
        flows::recover_orphan_recordings(*app_state, limits);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peak = bench::peak_resident_mb();

        const auto jobs = app_state->queue->lock()->jobs;
        if (jobs.size() != kRecordings) {
            state.SkipWithError("not one job per recording");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["wall_s"] = seconds;
        state.counters["per_recording_s"] = seconds / kRecordings;
        state.counters["peak_MB"] = peak;
        fmt::print(stderr,
                   "recovery of {} one-hour Both recordings in {:.2f} s ({:.2f} s each); peak resident memory "
                   "{:.1f} MB{} — {}\n",
                   kRecordings, seconds, seconds / kRecordings, peak, reset ? "" : " (mark not resettable)",
                   peak < kPeakLimitMb ? "under 64 MB" : "OVER 64 MB");
        if (peak >= kPeakLimitMb) state.SkipWithError("peak memory above 64 MB");
        app_state->request_shutdown();
        fs::remove_all(paths.data_dir);
    }
}
BENCHMARK(BM_RecoveryOfThreeOneHourBothRecordings)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
