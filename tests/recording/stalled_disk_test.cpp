// Recordings on a disk that stops answering for a while or loses power, on
// a loop-mounted ext4 file system of the test's own (root only; skipped
// elsewhere) and the real sound server of the audio fixture (440 Hz into the
// microphone, 1000 Hz played on the output).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav_tools.h"
#include "recording/capture_state.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"
#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/harness_process.h"
#include "support/loop_filesystem.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantrel;
using namespace vantrel::testing;


double seconds_of(const SoxiInfo& info) { return static_cast<double>(info.samples) / info.sample_rate; }

// The longest stretch of zeros, in seconds.
double longest_silence(const std::vector<std::int16_t>& mono, std::uint32_t rate) {
    std::size_t longest = 0, run = 0;
    for (std::int16_t sample : mono) {
        run = sample == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / rate;
}

// The recording files in a folder (the file system's own lost+found left out).
std::vector<std::string> recording_files(const fs::path& folder) {
    auto names = folder_names(folder);
    std::erase(names, "lost+found");
    return names;
}

class StalledDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = LoopFilesystem::unavailable()) GTEST_SKIP() << *why;
        auto made = LoopFilesystem::create();
        if (!made) GTEST_SKIP() << "cannot mount a file system of the test's own here: " << made.error();
        disk_ = std::move(*made);
    }
    // Thawed and unmounted, even after a failure (the freeze's own process
    // thaws it in any case).
    void TearDown() override { disk_.reset(); }

    std::unique_ptr<LoopFilesystem> disk_;
};

TEST_F(StalledDiskTest, BothTracksKeepTheWallClockThroughAFiveSecondFreezeAndTheUserIsWarned) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    auto& events = RecordedEvents::install();
    recording::reset_recording_health_counters();
    std::optional<std::expected<void, std::string>> frozen;
    auto result = capture_both(*disk_ / "mic.wav", *disk_ / "system.wav", 9s, [&](std::chrono::milliseconds since) {
        if (!frozen && since >= 1000ms) frozen = disk_->freeze_for(5s);
    });
    ASSERT_TRUE(result.mic.init) << result.mic.init.error();
    ASSERT_TRUE(result.system.start) << result.system.start.error().text();
    ASSERT_TRUE(frozen && *frozen) << (frozen ? frozen->error() : "never frozen");

    // Writes waited 5 s; the rings hold under 3 s, so each stream lost over
    // 2 s. The tracks keep the wall-clock length all the same, within the
    // 0.3 s every capture test allows for the streams' start and the moment
    // the stop is seen: the loss is replaced frame for frame and adds
    // nothing to that.
    for (const auto& [name, frequency] : {std::pair{"mic.wav", kMicTone}, std::pair{"system.wav", kOutputTone}}) {
        SCOPED_TRACE(name);
        auto info = soxi(*disk_ / name);
        ASSERT_TRUE(info);
        EXPECT_NEAR(seconds_of(*info), 9.0, 0.3);
        auto mono = mono_samples(*disk_ / name, info->channels);
        const double silence = longest_silence(mono, info->sample_rate);
        EXPECT_GT(silence, 1.5) << "the lost audio is silence in the file";
        EXPECT_LT(silence, 3.0);
        EXPECT_GT(tone(mono, info->sample_rate, frequency, 0.2, 0.9), kPresent);
        EXPECT_GT(tone(mono, info->sample_rate, frequency, seconds_of(*info) - 1.5, seconds_of(*info)), kPresent)
            << "the recording went on after the freeze";
    }
    EXPECT_GT(recording::dropped_samples_count(), 2u * 48000u * 3u / 2u) << "both tracks' losses are counted";

    // Once for the system audio. The microphone warns at each multiple of
    // its loss threshold that a gap crosses: one gap on an idle machine,
    // more when a loaded machine splits the stall's catch-up in two.
    ASSERT_TRUE(events.wait_for("mic-device-error", 2));
    auto warnings = events.events("mic-device-error");
    auto system_warnings = std::count_if(warnings.begin(), warnings.end(), [](const RecordedEvent& event) {
        return event.payload["message"] == recording::kSystemAudioGapText && event.payload["recoverable"] == true;
    });
    auto mic_warnings = std::count_if(warnings.begin(), warnings.end(), [](const RecordedEvent& event) {
        return event.payload["message"].get<std::string>().starts_with("Écriture audio ralentie");
    });
    EXPECT_EQ(system_warnings, 1);
    EXPECT_GE(mic_warnings, 1);
    // A warning per crossing, not per lost block: each names a larger loss.
    std::vector<std::string> mic_texts;
    for (const auto& event : warnings) {
        auto text = event.payload["message"].get<std::string>();
        if (text.starts_with("Écriture audio ralentie")) mic_texts.push_back(text);
    }
    for (std::size_t i = 1; i < mic_texts.size(); ++i) {
        auto lost_ms = [](const std::string& text) { return std::stoul(text.substr(text.find("~") + 1)); };
        EXPECT_GT(lost_ms(mic_texts[i]), lost_ms(mic_texts[i - 1])) << mic_texts[i];
    }
}

TEST_F(StalledDiskTest, APowerCutLosesAtMostTheLastFiveSecondsOfEachTrack) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess process({}, VANTREL_RECORDING_PROCESS_PATH);
    auto started = process.call("start", {{"mode", "Both"}, {"dir", disk_->root().string()}});
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(start + 7s);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(process.kill_and_wait(SIGKILL), 128 + SIGKILL);

    // The power goes now: only what reached the device is left.
    auto after_the_cut = disk_->power_cut_copy();
    ASSERT_TRUE(after_the_cut) << after_the_cut.error();
    auto names = recording_files((*after_the_cut)->root());
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const fs::path path = **after_the_cut / name;
        auto repaired = audio::repair_wav_header(path);
        ASSERT_TRUE(repaired) << repaired.error();
        auto info = soxi(path);
        ASSERT_TRUE(info);
        // Synced at least every 5 s (4.5 s, and the loop wakes within 0.1 s).
        EXPECT_GE(seconds_of(*info), elapsed.count() - 5.0);
        EXPECT_LE(seconds_of(*info), elapsed.count() + 0.5);
    }
}

}  // namespace
