// A 60-minute Both recording (48 kHz mono microphone, 48 kHz stereo system
// audio, the microphone a quarter of a second late) through the stop's
// post-processing: the merge to 48 kHz mono with its 16 kHz copy made on the
// way, both files synced, the copy published. The same work by sox: the
// mix (no dither), the 3-sample mean to 16 kHz (a 3-tap mean filter and
// keeping every third sample, no dither), both outputs synced. Pairs run
// interleaved; the medians, their ratio and each side's peak memory are
// printed, with both commands. Each side runs in processes of its own (ours:
// this program re-run with --merge-once), measured the same way: wall time
// around them, peak memory by /usr/bin/time. Needs about 2 GB free in the
// temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/merge.h"
#include "audio/wav_file.h"
#include "support/child_processes.h"
#include "support/recording_files.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel::audio;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kSeconds = 60 * 60;
constexpr double kPeakLimitMb = 64.0;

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
        vantrel::bench::write_noisy_tone_track(mic, 1, kRate, kSeconds, 440.0);
        vantrel::bench::write_noisy_tone_track(system, 2, kRate, kSeconds, 1000.0);
    }
    ~Recording() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Recording& recording() {
    static Recording r;
    return r;
}

constexpr int kPairs = 3;
constexpr double kMicOffset = 0.25;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) line += ' ';
        line += arg.find(' ') == std::string::npos ? arg : "'" + arg + "'";
    }
    return line;
}

struct SoxRun {
    double seconds = 0;
    long peak_rss_kib = 0;
    bool ok = false;
};

// The sox commands doing the stop's work, run one after the other. The copy's
// rate is given: without it sox would resample the 16 kHz result back to the
// input's 48 kHz.
std::vector<std::vector<std::string>> sox_commands(const Recording& r, const fs::path& mixed, const fs::path& copy) {
    const std::string third = "0.333333333";
    return {
        {"sox", "-V1", "-D", "-M", r.mic.string(), r.system.string(), "-b", "16", mixed.string(), "delay",
         fmt::format("{}", kMicOffset), "0", "0", "remix", "1v1,2v0.5,3v0.5"},
        {"sox", "-V1", "-D", mixed.string(), "-r", "16000", copy.string(), "fir", third, third, third, "downsample",
         "3"},
        {"sync", "--data", mixed.string(), copy.string()},
    };
}

SoxRun run_sox(const Recording& r) {
    const fs::path mixed = r.dir / "sox-mixed.wav";
    const fs::path copy = r.dir / "sox-16k.wav";
    SoxRun run;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& argv : sox_commands(r, mixed, copy)) {
        const auto result = vantrel::bench::run_measured_child(argv);
        if (result.exit_status != 0) return run;
        run.peak_rss_kib = std::max(run.peak_rss_kib, result.peak_rss_kib);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = true;
    fs::remove(mixed);
    fs::remove(copy);
    return run;
}

struct OurRun {
    double seconds = 0;
    double peak_mb = 0;
    std::string error;
};

// What the stop does, in the child: merge with the copy on the way, then
// publish the copy (which gives up the merged file). 0 when it worked.
int merge_once(const fs::path& mic, const fs::path& system, const fs::path& merged) {
    auto merge = merge_audio_with_16k_copy(mic, system, merged, kMicOffset, 0.0);
    if (!merge) {
        fmt::print(stderr, "merge failed: {}\n", merge.error());
        return 1;
    }
    if (!merge->sixteen_k_copy) {
        fmt::print(stderr, "the merge made no 16 kHz copy\n");
        return 1;
    }
    auto copy = merge->sixteen_k_copy->publish();
    if (!copy) {
        fmt::print(stderr, "publish failed: {}\n", copy.error());
        return 1;
    }
    return 0;
}

OurRun run_ours(const Recording& r) {
    const fs::path merged = r.dir / "merged-20250101_120000_ab12cd34.wav";
    OurRun run;
    // The program's own path: /proc/self/exe would name /usr/bin/time there.
    const auto result = vantrel::bench::run_measured_child({fs::read_symlink("/proc/self/exe").string(), "--merge-once",
                                                            r.mic.string(), r.system.string(), merged.string()});
    if (result.exit_status != 0) {
        run.error = "the merge failed (run: wav_bench --merge-once mic system merged)";
        return run;
    }
    run.seconds = result.seconds;
    run.peak_mb = static_cast<double>(result.peak_rss_kib) / 1024.0;
    std::error_code ignored;
    fs::remove(sixteen_k_copy_path(merged), ignored);
    fs::remove(merged, ignored);
    return run;
}

void BM_StopPostProcessingOfOneHourAgainstSox(benchmark::State& state) {
    Recording& r = recording();
    fmt::print(stderr,
               "ours (wav_bench --merge-once): merge_audio_with_16k_copy({}, {}, merged, {}, 0) then publish of the "
               "16 kHz copy\n",
               r.mic.string(), r.system.string(), kMicOffset);
    for (const auto& argv : sox_commands(r, r.dir / "sox-mixed.wav", r.dir / "sox-16k.wav"))
        fmt::print(stderr, "peer: {}\n", joined(argv));
    for (auto _ : state) {
        std::vector<double> ours, sox;
        double our_peak = 0;
        long sox_peak = 0;
        for (int pair = 0; pair < kPairs; ++pair) {
            const OurRun our = run_ours(r);
            if (!our.error.empty()) {
                state.SkipWithError(our.error.c_str());
                return;
            }
            const SoxRun peer = run_sox(r);
            if (!peer.ok) {
                state.SkipWithError("sox failed (is it installed?)");
                return;
            }
            ours.push_back(our.seconds);
            sox.push_back(peer.seconds);
            our_peak = std::max(our_peak, our.peak_mb);
            sox_peak = std::max(sox_peak, peer.peak_rss_kib);
            fmt::print(stderr, "pair {}: ours {:.2f} s, sox {:.2f} s\n", pair + 1, our.seconds, peer.seconds);
        }
        const double our_median = median(ours);
        const double sox_median = median(sox);
        const double ratio = our_median / sox_median;
        state.SetIterationTime(our_median);
        state.counters["ours_s"] = our_median;
        state.counters["sox_s"] = sox_median;
        state.counters["ours_over_sox"] = ratio;
        state.counters["ours_peak_MB"] = our_peak;
        state.counters["sox_peak_MB"] = static_cast<double>(sox_peak) / 1024.0;
        fmt::print(stderr,
                   "{} min, medians of {} interleaved pairs: ours {:.2f} s, sox {:.2f} s, ours / sox = {:.2f} "
                   "(target 0.50); peak resident memory (each process by /usr/bin/time): ours {:.1f} MB ({}), "
                   "sox {:.1f} MB\n",
                   kSeconds / 60, kPairs, our_median, sox_median, ratio, our_peak,
                   our_peak < kPeakLimitMb ? "under 64 MB" : "OVER 64 MB", static_cast<double>(sox_peak) / 1024.0);
        if (our_peak >= kPeakLimitMb) state.SkipWithError("peak memory above 64 MB");
    }
}
BENCHMARK(BM_StopPostProcessingOfOneHourAgainstSox)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--merge-once") == 0) return merge_once(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
