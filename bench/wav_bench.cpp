// A 60-minute Both recording (48 kHz mono microphone, 48 kHz stereo system
// audio) through the stop's post-processing: the merge to 48 kHz mono, then
// the 16 kHz copy. Prints the wall time and the peak memory of that work
// (which must stay under 64 MB, whatever the recording's length), then runs
// sox doing the equivalent work on the same files and prints the ratio of the
// two times. Needs about 2 GB free in the temporary folder.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/merge.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_file.h"
#include "support/child_processes.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel::audio;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kSeconds = 60 * 60;
constexpr double kPeakLimitMb = 64.0;

// The high-water mark of the resident memory, in MB, from /proc/self/status.
double peak_resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1.0;
}

// Starts a new high-water mark at the current resident size; false when the
// kernel does not allow it (the mark then covers the whole process).
bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A program's exit code; -1 when it cannot be started.
int run(const std::vector<std::string>& argv) {
    auto child = vantrel::bench::spawn_child(argv);
    return child ? vantrel::bench::wait_for_child(*child).exit_status : -1;
}

// The recording, generated once per process in its own temporary folder.
struct Recording {
    fs::path dir;
    fs::path mic;
    fs::path system;

    Recording() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-wav-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        mic = dir / "mic-20250101_120000_ab12cd34.wav";
        system = dir / "system-20250101_120000_ab12cd34.wav";
        fmt::print(stderr, "generating a {}-minute recording in {} ...\n", kSeconds / 60, dir.string());
        write_track(mic, 1, 440.0);
        write_track(system, 2, 1000.0);
    }
    ~Recording() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A tone with a little noise, so that the tracks are neither silent nor trivial.
    static void write_track(const fs::path& path, std::uint16_t channels, double frequency) {
        auto writer = WavWriter::create(path, channels, kRate);
        if (!writer) std::abort();
        // Whole-hertz tones repeat every second.
        std::vector<double> second(kRate);
        for (std::uint32_t n = 0; n < kRate; ++n)
            second[n] = 0.3 * std::sin(2.0 * std::numbers::pi * frequency * n / kRate);
        std::uint32_t x = 12345;
        std::vector<std::int16_t> block;
        for (std::uint64_t s = 0; s < kSeconds; ++s) {
            block.clear();
            for (std::uint32_t n = 0; n < kRate; ++n) {
                x = x * 1664525u + 1013904223u;
                const auto v = static_cast<std::int16_t>(second[n] * 32767.0 + static_cast<int>(x >> 24) - 128);
                for (std::uint16_t c = 0; c < channels; ++c) block.push_back(v);
            }
            if (!writer->write_samples(block)) std::abort();
        }
        if (!writer->finalize()) std::abort();
    }
};

Recording& recording() {
    static Recording r;
    return r;
}

double our_seconds = 0.0;

void BM_MergeAndSixteenKCopyOfOneHour(benchmark::State& state) {
    Recording& r = recording();
    const fs::path merged = r.dir / "merged-20250101_120000_ab12cd34.wav";
    for (auto _ : state) {
        const bool reset = reset_peak_resident();
        const double before = peak_resident_mb();
        const auto start = std::chrono::steady_clock::now();
        auto merge = merge_audio(r.mic, r.system, merged, 0.25, 0.0);
        if (!merge) {
            state.SkipWithError(merge.error().c_str());
            return;
        }
        auto copy = downsample_to_16k(merged);
        if (!copy || !copy->has_value()) {
            state.SkipWithError("16 kHz copy failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peak = peak_resident_mb();
        state.SetIterationTime(seconds);
        our_seconds = seconds;
        state.counters["peak_MB"] = peak;
        state.counters["wall_s"] = seconds;
        fmt::print(stderr,
                   "ours: merge + 16 kHz copy of {} min in {:.2f} s; peak resident memory {:.1f} MB "
                   "(at start {:.1f} MB{}) — {}\n",
                   kSeconds / 60, seconds, peak, before, reset ? "" : ", mark not resettable",
                   peak < kPeakLimitMb ? "under 64 MB" : "OVER 64 MB");
        if (peak >= kPeakLimitMb) state.SkipWithError("peak memory above 64 MB");
        fs::remove(**copy);
    }
}
BENCHMARK(BM_MergeAndSixteenKCopyOfOneHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SoxEquivalent(benchmark::State& state) {
    Recording& r = recording();
    const fs::path mixed = r.dir / "sox-mixed.wav";
    const fs::path copy = r.dir / "sox-16k.wav";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Mix to mono at 48 kHz, unity gains, the stereo track as the mean of
        // its channels; then rate 16 kHz.
        const int mix = run({"sox", "-V1", "-m", "-v", "1", r.mic.string(), "-v", "1",
                             "|sox -V1 " + r.system.string() + " -p remix 1v0.5,2v0.5", "-b", "16", mixed.string()});
        const int rate = run({"sox", "-V1", mixed.string(), "-r", "16000", copy.string()});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (mix != 0 || rate != 0) {
            state.SkipWithError("sox failed (is it installed?)");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["wall_s"] = seconds;
        fmt::print(stderr, "sox: the same work in {:.2f} s; ours / sox = {:.2f}\n", seconds,
                   our_seconds > 0 ? our_seconds / seconds : 0.0);
        state.counters["ours_over_sox"] = our_seconds > 0 ? our_seconds / seconds : 0.0;
        fs::remove(mixed);
        fs::remove(copy);
    }
}
BENCHMARK(BM_SoxEquivalent)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
