// Recordings on a disk that stops answering for a while, on a loop-mounted
// ext4 file system of the test's own (root only; skipped elsewhere), or
// that is full, with the real sound server of the audio fixture (440 Hz
// into the microphone, 1000 Hz played on the output) and the watchers that
// tell the user. Power cuts are in power_cut.cpp.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/tasks.h"
#include "recording/capture_state.h"
#include "recording/disk_stall.h"
#include "recording/recorder.h"
#include "recording/recording_watchers.h"
#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/loop_filesystem.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantrel;
using namespace vantrel::testing;

double seconds_of(const SoxiInfo& info) { return static_cast<double>(info.samples) / info.sample_rate; }

// The longest stretch of zeros, in seconds.
struct Silence {
    double longest = 0;
    // Of every stretch of at least a quarter second.
    double total = 0;
};

Silence silence_of(const std::vector<std::int16_t>& mono, std::uint32_t rate) {
    std::size_t longest = 0, total = 0, run = 0;
    const std::size_t counted = rate / 4;
    auto end_run = [&] {
        if (run >= counted) total += run;
        run = 0;
    };
    for (std::int16_t sample : mono) {
        if (sample == 0) {
            longest = std::max(longest, ++run);
        } else {
            end_run();
        }
    }
    end_run();
    return {static_cast<double>(longest) / rate, static_cast<double>(total) / rate};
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

// Runs watchers of a recording on threads of the test's own, stopped and
// joined when it goes.
class Watching {
public:
    Watching(const recording::Recorder& recorder,
             std::initializer_list<void (*)(const recording::WatchedRecording&, const recording::WatcherWorld&,
                                            std::stop_token)>
                 bodies) {
        const recording::WatchedRecording watched(recorder.recording_flag(), recorder.paused_flag(),
                                                  recorder.recording_number(), recorder.disk_stalls(),
                                                  recorder.system_path());
        for (auto body : bodies)
            threads_.emplace_back("test-watcher", [watched, body](std::stop_token stop) {
                body(watched, recording::WatcherWorld{}, stop);
            });
    }

private:
    std::vector<app::SupervisedThread> threads_;
};

std::vector<std::string> messages_of(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> messages;
    for (const auto& event : events) messages.push_back(event.payload["message"].get<std::string>());
    return messages;
}

TEST_F(StalledDiskTest, AFourteenSecondFreezeIsToldOnceAsTheDisksWhileItLastsAndTheTracksKeepTheirTime) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    auto& events = RecordedEvents::install();
    recording::reset_recording_health_counters();
    recording::Recorder recorder;
    auto started = recorder.start_with_mode(disk_->root(), recording::AudioMode::Both);
    ASSERT_TRUE(started) << started.error().text();
    const fs::path mic = *recorder.mic_path();
    const fs::path system = *recorder.system_path();
    std::optional<std::expected<void, std::string>> frozen;
    std::optional<std::vector<std::string>> told_before_the_thaw;
    // The writes wait from the freeze's call; the 14 s run from its answer
    // (the freeze first flushes what the disk was given).
    std::chrono::steady_clock::time_point freeze_called, thaw;
    {
        Watching watchers(recorder, {recording::watch_system_audio, recording::watch_disk});
        // The disk freezes 1 s in, for 14 s: long enough for the watchdog to
        // take the file that no longer grows for a dead capture.
        const auto start = std::chrono::steady_clock::now();
        for (auto now = start; !frozen || now < thaw + 3s; now = std::chrono::steady_clock::now()) {
            if (!frozen && now >= start + 1s) {
                freeze_called = now;
                frozen = disk_->freeze_for(14s);
                thaw = std::chrono::steady_clock::now() + 14s;
                if (!*frozen) break;
            }
            if (frozen && !told_before_the_thaw && now >= thaw - 1s)
                told_before_the_thaw = messages_of(events.events("mic-device-error"));
            std::this_thread::sleep_for(50ms);
        }
        recorder.force_cleanup();
    }
    ASSERT_TRUE(frozen && *frozen) << (frozen ? frozen->error() : "never frozen");
    // What the captures found once the writes returned has reached the page.
    std::this_thread::sleep_for(500ms);

    // One warning, the disk's, while the disk was frozen; nothing about the
    // system audio, which never stopped, and nothing more after the thaw.
    ASSERT_TRUE(told_before_the_thaw);
    ASSERT_EQ(told_before_the_thaw->size(), 1u) << ::testing::PrintToString(*told_before_the_thaw);
    EXPECT_TRUE((*told_before_the_thaw)[0].starts_with("Écriture audio ralentie (~")) << (*told_before_the_thaw)[0];
    EXPECT_EQ(messages_of(events.events("mic-device-error")), *told_before_the_thaw);
    EXPECT_EQ(events.events("system-audio-died").size(), 0u);

    // Writes waited 14 s or more; the rings hold 2 s, so each stream lost about 12 s,
    // which is silence at its place: each track holds as many frames as the
    // sound server handed over.
    EXPECT_GT(recording::dropped_samples_count(), 2u * 48000u * 8u) << "both tracks' losses are counted";
    for (const auto& [path, track, frequency] : {std::tuple{mic, recording::Track::Mic, kMicTone},
                                                 std::tuple{system, recording::Track::System, kOutputTone}}) {
        SCOPED_TRACE(path.filename().string());
        auto info = soxi(path);
        ASSERT_TRUE(info);
        const double handed_over = recording::stream_frames_received(track).load() / double(info->sample_rate);
        EXPECT_NEAR(seconds_of(*info), handed_over, 0.05);
        auto mono = mono_samples(path, info->channels);
        const Silence silence = silence_of(mono, info->sample_rate);
        // In one stretch or a few: a busy machine may let a little through in between.
        EXPECT_GT(silence.total, 5.0) << "the lost audio is silence in the file (longest stretch " << silence.longest
                                      << " s)";
        // The ring held the first 2 s of the wait.
        EXPECT_LT(silence.longest, std::chrono::duration<double>(thaw - freeze_called).count() - 1.0);
        EXPECT_GT(tone(mono, info->sample_rate, frequency, 0.2, 0.9), kPresent);
        EXPECT_GT(tone(mono, info->sample_rate, frequency, seconds_of(*info) - 1.5, seconds_of(*info)), kPresent)
            << "the recording went on after the freeze";
    }
}

// Each file may grow to 48 KiB only: the disk is full for the recording
// almost at once. The limit is the whole process's: the test runs in a
// fresh process of its own.
TEST(FullDiskTest, AFullDiskIsToldOnceAsTheDisksAndNeverAsLostSystemAudio) {
    VANTREL_RUN_IN_FRESH_PROCESS({});
    VANTREL_REQUIRE_AUDIO_SERVER();
    auto& events = RecordedEvents::install();
    recording::reset_recording_health_counters();
    ScratchFolder dir;
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{48 * 1024, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    recording::Recorder recorder;
    auto started = recorder.start_with_mode(dir.path(), recording::AudioMode::Both);
    ASSERT_TRUE(started) << started.error().text();
    {
        // Long enough for the watchdog to take a file that no longer grows
        // for a dead capture (its fifth look without growth, at 14 s).
        Watching watchers(recorder, {recording::watch_system_audio, recording::watch_disk});
        std::this_thread::sleep_for(15s);
        recorder.force_cleanup();
    }
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::this_thread::sleep_for(500ms);

    EXPECT_GT(recording::disk_write_error_count(), 1u) << "both tracks met the full disk";
    EXPECT_EQ(messages_of(events.events("mic-device-error")), std::vector<std::string>{recording::kDiskWriteErrorText});
    EXPECT_EQ(events.events("system-audio-died").size(), 0u);
}

}  // namespace
