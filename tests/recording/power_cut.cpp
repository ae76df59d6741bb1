// Power cuts of a "both" recording, on an ext4 file system of the test's own
// over a loop device that writes with direct I/O (root only; skipped
// elsewhere), with the real sound server of the audio fixture. At a moment
// drawn at random the device is copied with direct I/O: the copy holds what
// reached the disk and nothing the kernel still held in memory, as a power
// cut would leave it. What each repaired track of the copy lacks is measured
// against what the sound server had handed over by the cut, never against
// the wall clock of a test process that a busy machine may starve.
//
// Built on its own and run alone: the other tests' load would stretch the
// disk's syncs this measures.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "audio/wav_tools.h"
#include "recording/capture_state.h"
#include "recording/recorder.h"
#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/loop_filesystem.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantrel;
using namespace vantrel::testing;

constexpr int kCuts = 10;
constexpr double kMostLostSeconds = 1.5;

struct TrackLoss {
    std::string name;
    double handed_over_s = 0;  // by the sound server, by the cut
    double on_disk_s = 0;      // in the repaired copy
    double lost() const { return handed_over_s - on_disk_s; }
};

// The track as the copy holds it, repaired as the start-up would repair it.
// A track the copy lacks altogether is lost whole.
std::optional<TrackLoss> measure(const fs::path& path, std::uint64_t handed_over_frames, std::uint32_t rate) {
    if (!fs::exists(path)) return TrackLoss{path.filename().string(), handed_over_frames / double(rate), 0.0};
    auto repaired = audio::repair_wav_header(path);
    EXPECT_TRUE(repaired) << path << ": " << repaired.error();
    if (!repaired) return std::nullopt;
    auto info = soxi(path);
    EXPECT_TRUE(info) << path;
    if (!info) return std::nullopt;
    const double file_rate = info->sample_rate;
    return TrackLoss{path.filename().string(), handed_over_frames / file_rate, info->samples / file_rate};
}

TEST(PowerCut, EachOfTenCutsAtRandomMomentsLosesAtMostASecondAndAHalfOfEachTrack) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    if (auto why = LoopFilesystem::unavailable()) GTEST_SKIP() << *why;
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Short recordings keep the test short; the first syncs are part of it.
    std::uniform_int_distribution<int> cut_after_ms(1200, 5000);
    std::vector<double> losses;

    for (int cut = 0; cut < kCuts; ++cut) {
        SCOPED_TRACE(fmt::format("cut {} (seed {})", cut, seed));
        auto disk = LoopFilesystem::create(32u << 20);
        ASSERT_TRUE(disk) << "cannot mount a file system of the test's own here: " << disk.error();
        recording::Recorder recorder;
        auto started = recorder.start_with_mode((*disk)->root(), recording::AudioMode::Both);
        ASSERT_TRUE(started) << started.error().text();
        ASSERT_TRUE(recorder.mic_path() && recorder.system_path());
        const fs::path mic = recorder.mic_path()->filename();
        const fs::path system = recorder.system_path()->filename();
        std::this_thread::sleep_for(std::chrono::milliseconds(cut_after_ms(random)));

        // The power goes now.
        const std::uint64_t mic_frames = recording::stream_frames_received(recording::Track::Mic).load();
        const std::uint64_t system_frames = recording::stream_frames_received(recording::Track::System).load();
        const auto copy_started = std::chrono::steady_clock::now();
        auto after_the_cut = (*disk)->power_cut_copy();
        const std::chrono::duration<double> copy_took = std::chrono::steady_clock::now() - copy_started;
        recorder.force_cleanup();
        ASSERT_TRUE(after_the_cut) << after_the_cut.error();

        for (auto [name, frames] : {std::pair{mic, mic_frames}, std::pair{system, system_frames}}) {
            auto loss = measure(**after_the_cut / name, frames, 48000);  // the fixture's rate, for a track lost whole
            ASSERT_TRUE(loss);
            std::printf("cut %d after %.2f s of %s: %.3f s lost\n", cut, loss->handed_over_s, loss->name.c_str(),
                        loss->lost());
            EXPECT_GT(loss->handed_over_s, 1.0) << "the sound server handed the track over";
            EXPECT_LE(loss->lost(), kMostLostSeconds) << loss->name;
            // The copy takes a moment, during which the disk gets more.
            EXPECT_GE(loss->lost(), -(copy_took.count() + 0.05))
                << loss->name << ": more on the disk than the sound server had handed over";
            losses.push_back(loss->lost());
        }
    }
    std::sort(losses.begin(), losses.end());
    if (!losses.empty())
        std::printf("losses over %zu tracks: median %.3f s, max %.3f s\n", losses.size(), losses[losses.size() / 2],
                    losses.back());
}

}  // namespace
