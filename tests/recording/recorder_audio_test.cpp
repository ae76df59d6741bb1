// The recorder on the real sound server of the audio fixture (440 Hz into the
// microphone, 1000 Hz played on the output): the file each mode ends with,
// pauses, a second start, a start into a folder that cannot be written, a
// process killed mid-recording (at the fixture's rate and at 8 kHz) and a
// microphone unplugged mid-recording. Files are read back with sox.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "audio/wav_tools.h"
#include "recording/capture_state.h"
#include "recording/recorder.h"
#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/harness_process.h"
#include "support/loop_filesystem.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantrel;
using namespace vantrel::testing;
using recording::AudioMode;
using recording::Recorder;

struct Track {
    SoxiInfo info;
    std::vector<std::int16_t> mono;
    double seconds() const { return static_cast<double>(info.samples) / info.sample_rate; }
    double level(double frequency, double from = 0.0, double to = 1e9) const {
        return tone(mono, info.sample_rate, frequency, from, to);
    }
    // The longest stretch of zero samples: where it starts and how long it
    // lasts, in seconds.
    std::pair<double, double> longest_silence() const {
        std::size_t longest = 0, run = 0, longest_end = 0;
        for (std::size_t i = 0; i < mono.size(); ++i) {
            run = mono[i] == 0 ? run + 1 : 0;
            if (run > longest) longest = run, longest_end = i + 1;
        }
        const double rate = info.sample_rate;
        return {static_cast<double>(longest_end - longest) / rate, static_cast<double>(longest) / rate};
    }
};

std::optional<Track> read_track(const fs::path& path) {
    auto info = soxi(path);
    if (!info) return std::nullopt;
    return Track{*info, mono_samples(path, info->channels)};
}

std::string file_name(const std::optional<fs::path>& path) { return path ? path->filename().string() : "<none>"; }

// The seconds of audio the sound server has handed the running recording's
// captures of `mode` since it started (the least of its tracks; the
// fixture's devices run at 48 kHz).
double delivered_seconds(AudioMode mode) {
    const double mic = static_cast<double>(recording::stream_frames_received(recording::Track::Mic).load()) / 48000.0;
    const double system = static_cast<double>(recording::stream_frames_received(recording::Track::System).load()) /
                          48000.0;
    switch (mode) {
        case AudioMode::MicOnly: return mic;
        case AudioMode::SystemOnly: return system;
        case AudioMode::Both: break;
    }
    return std::min(mic, system);
}

struct ModeCase {
    AudioMode mode;
    const char* prefix;  // of the final file's name
    bool has_mic_tone;
    bool has_output_tone;
};

class RecorderModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RecorderModeTest, TenSecondsEndInTheModesOneFileWithItsTones) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    const ModeCase& c = GetParam();
    ScratchFolder dir;
    Recorder recorder;
    const auto asked = std::chrono::steady_clock::now();
    auto nominal = recorder.start_with_mode(dir.path(), c.mode);
    ASSERT_TRUE(nominal) << nominal.error().text();
    EXPECT_TRUE(recorder.is_recording());
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(recorder.active_duration(), 10u);
    const double delivered_until_stop = delivered_seconds(c.mode);
    auto file = recorder.stop();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(file);
    EXPECT_FALSE(recorder.is_recording());

    // One file is left: in Both mode the merge replaced the two tracks.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{file_name(file)});
    EXPECT_TRUE(file_name(file).starts_with(c.prefix)) << file_name(file);
    EXPECT_TRUE(audio::validate_wav(*file));
    auto track = read_track(*file);
    ASSERT_TRUE(track);
    // The 10 s, and no more than the time from the start to the stop's end.
    EXPECT_GE(track->seconds(), 9.5);
    EXPECT_LE(track->seconds(), wall.count()) << "in " << wall.count() << " s";
    // Nothing the captures had received before the stop request is lost
    // (measured in what the sound server handed over, which a busy machine
    // may hand over late).
    EXPECT_GE(track->seconds(), delivered_until_stop - 0.02) << "of " << delivered_until_stop << " s received";
    if (c.mode == AudioMode::Both) {
        EXPECT_EQ(track->info.sample_rate, 48000u);
        EXPECT_EQ(track->info.channels, 1u);
    }
    EXPECT_EQ(track->level(kMicTone) > kPresent, c.has_mic_tone) << track->level(kMicTone);
    EXPECT_EQ(track->level(kOutputTone) > kPresent, c.has_output_tone) << track->level(kOutputTone);
    if (!c.has_mic_tone) {
        EXPECT_LT(track->level(kMicTone), kAbsent);
    }
    if (!c.has_output_tone) {
        EXPECT_LT(track->level(kOutputTone), kAbsent);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RecorderModeTest,
                         ::testing::Values(ModeCase{AudioMode::MicOnly, "mic-", true, false},
                                           ModeCase{AudioMode::SystemOnly, "system-", false, true},
                                           ModeCase{AudioMode::Both, "merged-", true, true}),
                         [](const auto& info) { return std::string(recording::audio_mode_name(info.param.mode)); });

TEST(RecorderAudioTest, APauseStaysInTheFileAsSilenceAndTheRecordingGoesOn) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ScratchFolder dir;
    Recorder recorder;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.start_with_mode(dir.path(), AudioMode::MicOnly));
    std::this_thread::sleep_for(2s);
    const double received_at_pause = delivered_seconds(AudioMode::MicOnly);
    recorder.pause();
    EXPECT_TRUE(recorder.is_paused());
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(recorder.active_duration(), 2u);
    const double received_at_resume = delivered_seconds(AudioMode::MicOnly);
    recorder.resume();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(recorder.active_duration(), 4u);
    const double delivered_until_stop = delivered_seconds(AudioMode::MicOnly);
    auto file = recorder.stop();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(file);

    auto track = read_track(*file);
    ASSERT_TRUE(track);
    // The file keeps the wall time: all the microphone gave, the pause as
    // well, and no more than the time from the start to the stop's end.
    EXPECT_GE(track->seconds(), delivered_until_stop - 0.02) << "of " << delivered_until_stop << " s received";
    EXPECT_LE(track->seconds(), wall.count()) << "in " << wall.count() << " s";
    EXPECT_GE(track->seconds(), 6.0) << "most of the 7 s of the recording";
    // The pause is one stretch of silence as long as what the sound server
    // handed over meanwhile (a busy machine's capture may read the flag a
    // little late: the file's time, not the wall clock's, places it), with
    // the tone before it and after it.
    const auto [silence_from, silence_length] = track->longest_silence();
    const double pause_received = received_at_resume - received_at_pause;
    EXPECT_NEAR(silence_length, pause_received, 0.5) << "silence from " << silence_from << " s";
    EXPECT_NEAR(silence_from, received_at_pause, 0.5);
    EXPECT_GT(track->level(kMicTone, 0.3, silence_from - 0.3), kPresent);
    EXPECT_GT(track->level(kMicTone, silence_from + silence_length + 0.3, track->seconds() - 0.3), kPresent)
        << "recording goes on after the pause";
}

TEST(RecorderAudioTest, ASecondStartIsRefusedAndAStopWithoutRecordingGivesNothing) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ScratchFolder dir;
    Recorder recorder;
    EXPECT_EQ(recorder.stop(), std::nullopt);
    auto first = recorder.start_with_mode(dir.path(), AudioMode::MicOnly);
    ASSERT_TRUE(first);
    auto second = recorder.start_with_mode(dir.path(), AudioMode::Both);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "already recording");
    EXPECT_TRUE(recorder.is_recording());
    EXPECT_EQ(recorder.mode(), AudioMode::MicOnly);
    std::this_thread::sleep_for(1500ms);
    auto file = recorder.stop();
    EXPECT_EQ(file, *first);
    EXPECT_TRUE(audio::validate_wav(*first));
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

// A recording of both tracks killed (-9) in a process of its own.
struct KilledRecording {
    // From the start request to the kill's end: no track can hold more.
    std::chrono::duration<double> wall{};
    // The seconds the sound server had handed each capture when the kill
    // was sent (the kill comes once both reached the moment asked for).
    double mic_seconds = 0.0;
    double system_seconds = 0.0;
    double seconds_of(const std::string& file_name) const {
        return file_name.starts_with("mic-") ? mic_seconds : system_seconds;
    }
};

// Records both tracks into `dir` and kills the process once the sound
// server has handed each capture `moment` of audio (by the captures' own
// count of frames, not by the clock of this process, which a busy machine
// may starve); the microphone records at `mic_rate`, the system audio at
// 48 kHz.
KilledRecording kill_recording_at(const fs::path& dir, std::chrono::duration<double> moment, std::uint32_t mic_rate) {
    KilledRecording killed;
    HarnessProcess process({}, VANTREL_RECORDING_PROCESS_PATH);
    const auto asked = std::chrono::steady_clock::now();
    auto started = process.call("start", {{"mode", "Both"}, {"dir", dir.string()}});
    EXPECT_TRUE(started.contains("ok")) << started.dump();
    // Far longer than any moment asked for: a server that hands over nothing.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (started.contains("ok")) {
        auto delivered = process.call("delivered");
        if (!delivered.contains("ok")) {
            ADD_FAILURE() << delivered.dump();
            break;
        }
        killed.mic_seconds = delivered["ok"]["mic"].get<double>() / mic_rate;
        killed.system_seconds = delivered["ok"]["system"].get<double>() / 48000.0;
        if (killed.mic_seconds >= moment.count() && killed.system_seconds >= moment.count()) break;
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the sound server handed over only " << killed.mic_seconds << " s (microphone) and "
                          << killed.system_seconds << " s (system audio) in a minute";
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(process.kill_and_wait(SIGKILL), 128 + SIGKILL);
    killed.wall = std::chrono::steady_clock::now() - asked;
    return killed;
}

TEST(RecorderAudioTest, AKilledRecordingLeavesFilesTheToolsRepairUpToTheLastSecond) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ScratchFolder dir;
    const KilledRecording killed = kill_recording_at(dir.path(), 4s, 48000);
    ASSERT_FALSE(HasFailure()) << "the recording process did not record";

    auto names = folder_names(dir.path());
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    for (const auto& name : names) {
        const fs::path path = dir / name;
        SCOPED_TRACE(name);
        // Never finalised, the header holds the sizes of the track's last
        // sync to the disk: the repair has at most about a second to add.
        const auto bytes = read_bytes(path);
        ASSERT_GT(bytes.size(), 44u);
        auto u32_at = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
                   std::uint32_t(bytes[at + 3]) << 24;
        };
        const std::uint64_t on_file = bytes.size() - 44, in_header = u32_at(40), per_second = u32_at(28);
        EXPECT_GT(in_header, 0u) << "the sizes are written while the track records";
        EXPECT_LE(in_header, on_file);
        EXPECT_LE(on_file - in_header, per_second * 3 / 2) << "the header lags the file by more than 1.5 s";
        EXPECT_EQ(u32_at(4), in_header + 36);
        auto repaired = audio::repair_wav_header(path);
        ASSERT_TRUE(repaired) << repaired.error();
        EXPECT_TRUE(audio::validate_wav(path));
        EXPECT_TRUE(python_wave_info(path));
        auto track = read_track(path);
        ASSERT_TRUE(track);
        EXPECT_GT(track->seconds(), killed.seconds_of(name) - 1.0)
            << "of the " << killed.seconds_of(name) << " s the capture had received";
        EXPECT_LE(track->seconds(), killed.wall.count() + 0.5) << "in " << killed.wall.count() << " s";
        const double frequency = name.starts_with("mic-") ? kMicTone : kOutputTone;
        EXPECT_GT(track->level(frequency, track->seconds() - 1.0, track->seconds()), kPresent);
    }
}

// A start into `folder`, which cannot be written, in each mode that records
// the system audio: it fails, nothing records, and nothing is left behind.
void expect_every_start_to_fail(const fs::path& folder, const fs::path& left_alone) {
    for (AudioMode mode : {AudioMode::SystemOnly, AudioMode::Both}) {
        SCOPED_TRACE(recording::audio_mode_name(mode));
        const auto before = folder_names(left_alone);
        Recorder recorder;
        auto started = recorder.start_with_mode(folder, mode);
        ASSERT_FALSE(started.has_value()) << "a recording that saves nothing must not start";
        EXPECT_FALSE(recorder.is_recording());
        if (mode == AudioMode::SystemOnly) {
            EXPECT_EQ(started.error().kind(), recording::RecorderError::Kind::SystemAudioNotAvailable);
            EXPECT_NE(started.error().detail().find("Create WAV failed"), std::string::npos)
                << started.error().diagnostic();
        }
        EXPECT_EQ(recorder.stop(), std::nullopt);
        EXPECT_EQ(folder_names(left_alone), before);
    }
}

TEST(RecorderAudioTest, AStartIntoAPathThatIsNotAFolderFailsWhenTheSystemAudioIsRecorded) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ScratchFolder dir;
    write_file(dir / "audio", "not a folder");
    expect_every_start_to_fail(dir / "audio", dir.path());
}

TEST(RecorderAudioTest, AStartIntoAReadOnlyFolderFailsWhenTheSystemAudioIsRecorded) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    if (::geteuid() != 0) {
        // Permissions stop anyone but root.
        ScratchFolder dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
        expect_every_start_to_fail(dir.path(), dir.path());
        ::chmod(dir.path().c_str(), 0700);
        return;
    }
    // Root writes through permissions: the folder is a read-only file system.
    if (auto why = LoopFilesystem::unavailable()) GTEST_SKIP() << *why;
    auto disk = LoopFilesystem::create();
    if (!disk) GTEST_SKIP() << "cannot mount a file system of the test's own here: " << disk.error();
    auto read_only = (*disk)->remount_read_only();
    ASSERT_TRUE(read_only) << read_only.error();
    expect_every_start_to_fail((*disk)->root(), (*disk)->root());
}

// Kills the recording process at a known moment of the captured audio, in
// Both mode, with the microphone at the test's rate: each repaired track
// holds all but the last half-second of what its capture had received.
class KilledRecordingTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(KilledRecordingTest, EachTrackHoldsAllButTheLastHalfSecond) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    const std::uint32_t rate = GetParam();
    if (rate != 48000) {
        // A microphone of its own at that rate, fed like the fixture's, as the default.
        const std::string name = fmt::format("vantrel_test_mic_{}", rate);
        ASSERT_TRUE(pactl({"load-module", "module-remap-source", "source_name=" + name,
                           "master=" + std::string(std::getenv("VANTREL_TEST_MIC_SINK")) + ".monitor",
                           fmt::format("rate={}", rate), "source_properties=device.description=" + name}));
        ASSERT_TRUE(pactl({"set-default-source", name}));
    }
    ScratchFolder dir;
    // 3.3 s: a moment at which whole 64 KiB blocks would leave 0.5 s or more
    // out at either rate.
    const KilledRecording killed = kill_recording_at(dir.path(), 3300ms, rate);
    ASSERT_FALSE(HasFailure()) << "the recording process did not record";

    auto names = folder_names(dir.path());
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    for (const auto& name : names) {
        const fs::path path = dir / name;
        SCOPED_TRACE(name);
        auto repaired = audio::repair_wav_header(path);
        ASSERT_TRUE(repaired) << repaired.error();
        auto track = read_track(path);
        ASSERT_TRUE(track);
        if (name.starts_with("mic-")) {
            EXPECT_EQ(track->info.sample_rate, rate);
        }
        EXPECT_GE(track->seconds(), killed.seconds_of(name) - 0.5)
            << "of the " << killed.seconds_of(name) << " s the capture had received";
        EXPECT_LE(track->seconds(), killed.wall.count() + 0.5) << "in " << killed.wall.count() << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, KilledRecordingTest, ::testing::Values(8000u, 48000u),
                         [](const auto& info) { return fmt::format("At{}Hz", info.param); });

TEST(RecorderAudioTest, AnUnpluggedMicrophoneInBothModeKeepsTheSystemTrack) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    auto module = module_of_source(std::getenv("VANTREL_TEST_MIC_SOURCE"));
    ASSERT_TRUE(module);
    ScratchFolder dir;
    Recorder recorder;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.start_with_mode(dir.path(), AudioMode::Both));
    std::this_thread::sleep_for(2s);
    // Both streams run on one connection (this private server has no other
    // recording client; the fixture's remapped microphone is a stream of the
    // server's own), which the unplugging below must not take down.
    auto outputs = pactl({"list", "short", "source-outputs"});
    ASSERT_TRUE(outputs);
    std::set<std::string> clients;
    std::size_t streams = 0;
    std::istringstream lines(*outputs);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source, client, driver;
        fields >> index >> source >> client >> driver;
        if (driver != "protocol-native.c") continue;
        clients.insert(client);
        ++streams;
    }
    EXPECT_EQ(streams, 2u) << *outputs;
    EXPECT_EQ(clients.size(), 1u) << *outputs;
    ASSERT_TRUE(pactl({"unload-module", *module}));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(recorder.is_recording());
    const double system_until_stop = delivered_seconds(AudioMode::SystemOnly);
    auto file = recorder.stop();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(file);

    EXPECT_TRUE(audio::validate_wav(*file));
    auto track = read_track(*file);
    ASSERT_TRUE(track);
    // The system track's length: all its capture received, and no more than
    // the time from the start to the stop's end.
    EXPECT_GE(track->seconds(), system_until_stop - 0.02) << "of " << system_until_stop << " s received";
    EXPECT_LE(track->seconds(), wall.count()) << "in " << wall.count() << " s";
    EXPECT_GE(track->seconds(), 4.5) << "the 5 s of the recording";
    EXPECT_GT(track->level(kMicTone, 0.3, 1.7), kPresent);
    EXPECT_LT(track->level(kMicTone, 2.8, 4.6), kAbsent) << "nothing after the unplugging";
    EXPECT_GT(track->level(kOutputTone, 0.3, 4.6), kPresent) << "the other participants are all there";
}

}  // namespace
