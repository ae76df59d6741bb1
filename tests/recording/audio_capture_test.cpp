// Microphone and system-audio capture on the real sound server of the audio
// fixture: files, tones, levels, devices, and the faults a recording meets
// (an unplugged microphone, a stopped or suspended output, a changed default
// output, a full disk). Files are checked with sox and Python's wave module.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <sstream>

#include "recording/capture_state.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"
#include "recording/recording_events.h"
#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantrel;
using namespace vantrel::testing;

constexpr const char* kMicDescription = "Vantrel Test Microphone";

struct SinkSpec {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
};

// The output's sample spec as pactl reports it ("s16le 2ch 48000Hz").
SinkSpec output_spec() {
    auto listed = pactl({"list", "short", "sinks"});
    const char* sink_name = std::getenv("VANTREL_TEST_OUTPUT_SINK");
    if (!listed || sink_name == nullptr) return {};
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name, module, format, channels, rate;
        fields >> index >> name >> module >> format >> channels >> rate;
        if (name == sink_name)
            return {static_cast<std::uint16_t>(std::stoi(channels)), static_cast<std::uint32_t>(std::stoul(rate))};
    }
    return {};
}

// A source's sample format as pactl reports it ("s16le", "float32le").
std::string source_format(const std::string& source) {
    auto listed = pactl({"list", "short", "sources"});
    if (!listed) return {};
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name, driver, format;
        fields >> index >> name >> driver >> format;
        if (name == source) return format;
    }
    return {};
}

double seconds_of(const SoxiInfo& info) { return static_cast<double>(info.samples) / info.sample_rate; }

// The length of a track captured for `asked` seconds: all of them, less what
// the sound server may still hold at the end, and never longer than the
// capture ran (a busy machine stretches the run, not the audio).
void expect_length(const SoxiInfo& info, double asked, std::chrono::duration<double> ran) {
    EXPECT_GE(seconds_of(info), asked - 0.3);
    EXPECT_LE(seconds_of(info), ran.count() + 0.02) << "the capture ran " << ran.count() << " s";
}

float peak(const std::vector<float>& levels) {
    return levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
}

bool all_zero(const std::vector<std::int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; });
}

TEST(AudioCapture, BothSourcesGiveFiveSecondsOfTheirOwnTone) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ScratchFolder dir;
    auto result = capture_both(dir / "mic.wav", dir / "system.wav", 5s);
    ASSERT_TRUE(result.mic.init) << result.mic.init.error();
    ASSERT_TRUE(result.system.start) << result.system.start.error().text();
    ASSERT_TRUE(result.system.stop);
    EXPECT_EQ(*result.system.stop, dir / "system.wav");

    auto mic = soxi(dir / "mic.wav");
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->channels, 1);
    EXPECT_EQ(mic->bits_per_sample, 16);
    EXPECT_EQ(mic->encoding, "Signed Integer PCM");
    EXPECT_EQ(mic->sample_rate, 48000u);
    expect_length(*mic, 5.0, result.mic.ran);

    const SinkSpec spec = output_spec();
    auto system = soxi(dir / "system.wav");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->channels, spec.channels);
    EXPECT_EQ(system->sample_rate, spec.rate);
    EXPECT_EQ(system->bits_per_sample, 16);
    expect_length(*system, 5.0, result.system.ran);

    for (const auto& path : {dir / "mic.wav", dir / "system.wav"}) EXPECT_TRUE(python_wave_info(path)) << path;

    auto mic_mono = mono_samples(dir / "mic.wav", 1);
    auto system_mono = mono_samples(dir / "system.wav", system->channels);
    EXPECT_GT(tone(mic_mono, mic->sample_rate, kMicTone), kPresent);
    EXPECT_LT(goertzel_amplitude(mic_mono, mic->sample_rate, kOutputTone), kAbsent);
    EXPECT_GT(tone(system_mono, system->sample_rate, kOutputTone), kPresent);
    EXPECT_LT(goertzel_amplitude(system_mono, system->sample_rate, kMicTone), kAbsent);

    // The tones sit at -12 dBFS (level ≈ 0.53); silence stays below 0.01.
    EXPECT_GT(peak(result.mic.levels), 0.3f);
    EXPECT_GT(peak(result.system.levels), 0.3f);
    // Levels were published while the capture ran, not only at its end.
    auto loud = std::count_if(result.mic.levels.begin(), result.mic.levels.end(), [](float l) { return l > 0.3f; });
    EXPECT_GT(loud, static_cast<long>(result.mic.levels.size() * 3 / 4));

    // The loop-back thread counted what it received and wrote.
    EXPECT_GT(result.system.health.buffers_received, 100);  // 20 ms fragments over 5 s
    auto size = fs::file_size(dir / "system.wav");
    EXPECT_GT(result.system.health.bytes_written, 0);
    EXPECT_LE(static_cast<std::uintmax_t>(result.system.health.bytes_written), size - 44);

    // Both levels fall back to 0 once the captures have ended.
    EXPECT_EQ(recording::mic_audio_level(), 0.0f);
    EXPECT_EQ(recording::system_audio_level(), 0.0f);
}

TEST(AudioCapture, DeviceListShowsMicrophonesByDescriptionAndNeverAMonitor) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    auto devices = recording::list_audio_devices();
    ASSERT_FALSE(devices.empty());
    // pactl's own view of the monitors' descriptions.
    auto listed = pactl({"list", "sources"});
    ASSERT_TRUE(listed);
    std::vector<std::string> monitor_descriptions;
    std::istringstream lines(*listed);
    std::string description;
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("Description: ");
        if (at != std::string::npos) description = line.substr(at + 13);
        if (line.find("Monitor of Sink: ") != std::string::npos && line.find("n/a") == std::string::npos)
            monitor_descriptions.push_back(description);
    }
    ASSERT_EQ(monitor_descriptions.size(), 2u) << *listed;  // the output and the microphone's feed

    for (const auto& device : devices) {
        EXPECT_EQ(std::count(monitor_descriptions.begin(), monitor_descriptions.end(), device.name), 0) << device.name;
    }
    auto defaults = std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d.is_default; });
    EXPECT_EQ(defaults, 1);
    auto mic = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.name == kMicDescription; });
    ASSERT_NE(mic, devices.end());
    EXPECT_TRUE(mic->is_default);
}

TEST(AudioCapture, PreferredMicrophoneByNameOrFallBackToTheDefault) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    struct Case {
        std::optional<std::string> preferred;
    };
    for (const Case& c : {Case{kMicDescription}, Case{"Micro qui n'existe pas"}, Case{std::nullopt}}) {
        SCOPED_TRACE(c.preferred.value_or("(none)"));
        ScratchFolder dir;
        auto result = capture_microphone(dir / "mic.wav", 2s, c.preferred);
        ASSERT_TRUE(result.init) << result.init.error();
        EXPECT_EQ(recording::mic_device_name(), std::optional<std::string>(kMicDescription));
        EXPECT_EQ(recording::mic_stream_sample_rate(), 48000u);
        auto mono = mono_samples(dir / "mic.wav", 1);
        EXPECT_GT(tone(mono, 48000, kMicTone), kPresent);
    }
}

TEST(AudioCapture, PauseWritesSilenceOfTheSameLength) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ScratchFolder dir;
    auto paused = std::make_shared<std::atomic<bool>>(false);
    std::vector<float> paused_levels;
    // What the sound server had handed over when the pause began and ended:
    // a busy machine delivers late, so the file's time places the pause.
    auto& received = recording::stream_frames_received(recording::Track::Mic);
    std::optional<std::uint64_t> received_at_pause, received_at_resume;
    auto result = capture_microphone(
        dir / "mic.wav", 3s, std::nullopt,
        [&](std::chrono::milliseconds since) {
            const bool pause = since >= 1000ms && since < 2000ms;
            if (pause && !received_at_pause) received_at_pause = received.load();
            if (!pause && received_at_pause && !received_at_resume) received_at_resume = received.load();
            paused->store(pause);
            if (since >= 1300ms && since < 1900ms) paused_levels.push_back(recording::mic_audio_level());
        },
        paused);
    ASSERT_TRUE(result.init) << result.init.error();
    ASSERT_TRUE(received_at_pause && received_at_resume);
    auto info = soxi(dir / "mic.wav");
    ASSERT_TRUE(info);
    expect_length(*info, 3.0, result.ran);
    auto mono = mono_samples(dir / "mic.wav", 1);
    // The pause is one stretch of zeros as long as what arrived meanwhile,
    // where the file stood when it began (the capture reads the flag at its
    // next buffer), with the tone on both sides.
    std::size_t longest = 0, run = 0, longest_end = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        run = mono[i] == 0 ? run + 1 : 0;
        if (run > longest) longest = run, longest_end = i + 1;
    }
    const double silence_from = static_cast<double>(longest_end - longest) / 48000;
    const double silence_length = static_cast<double>(longest) / 48000;
    const double pause_from = static_cast<double>(*received_at_pause) / 48000;
    const double pause_length = static_cast<double>(*received_at_resume - *received_at_pause) / 48000;
    EXPECT_NEAR(silence_length, pause_length, 0.25) << "silence from " << silence_from << " s";
    EXPECT_NEAR(silence_from, pause_from, 0.4);
    EXPECT_GT(tone(mono, 48000, kMicTone, 0.1, silence_from - 0.1), kPresent);
    EXPECT_GT(tone(mono, 48000, kMicTone, silence_from + silence_length + 0.1, mono.size() / 48000.0 - 0.1), kPresent);
    // A 16-bit stream measures what is written: nothing while paused; a float
    // stream (PipeWire's usual format) keeps following the voice.
    ASSERT_FALSE(paused_levels.empty());
    if (source_format(std::getenv("VANTREL_TEST_MIC_SOURCE")).starts_with("float"))
        EXPECT_GT(peak(paused_levels), 0.3f);
    else EXPECT_EQ(peak(paused_levels), 0.0f);
}

TEST(AudioCapture, UnpluggedMicrophoneIsReportedOnceAndTheFileStaysValid) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    auto& events = RecordedEvents::install();
    auto module = module_of_source(std::getenv("VANTREL_TEST_MIC_SOURCE"));
    ASSERT_TRUE(module);
    ScratchFolder dir;
    bool unloaded = false;
    auto result = capture_microphone(dir / "mic.wav", 4s, std::nullopt, [&](std::chrono::milliseconds since) {
        if (!unloaded && since >= 2000ms) unloaded = pactl({"unload-module", *module}).has_value();
    });
    ASSERT_TRUE(result.init) << result.init.error();
    ASSERT_TRUE(unloaded);

    ASSERT_TRUE(events.wait_for("mic-device-error", 1));
    auto errors = events.events("mic-device-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload["message"], recording::kMicDisconnectedText);
    EXPECT_EQ(errors[0].payload["recoverable"], true);
    EXPECT_TRUE(events.notifications().empty());

    // Valid up to the unplugging, which came about 2 s in.
    auto info = soxi(dir / "mic.wav");
    ASSERT_TRUE(info);
    EXPECT_TRUE(python_wave_info(dir / "mic.wav"));
    EXPECT_GT(seconds_of(*info), 1.8);
    EXPECT_LT(seconds_of(*info), 3.0);
    EXPECT_GT(tone(mono_samples(dir / "mic.wav", 1), info->sample_rate, kMicTone), kPresent);
}

TEST(AudioCapture, TheSoundServerGoingAwayIsASystemErrorAndTheFilesStayValid) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    auto& events = RecordedEvents::install();
    ScratchFolder dir;
    recording::PulseLoopbackCapture loopback;
    ASSERT_TRUE(loopback.start(dir / "system.wav"));
    bool gone = false;
    auto result = capture_microphone(dir / "mic.wav", 3s, std::nullopt, [&](std::chrono::milliseconds since) {
        if (!gone && since >= 1500ms) gone = pactl({"exit"}).has_value();
    });
    ASSERT_TRUE(result.init) << result.init.error();
    ASSERT_TRUE(gone);
    // The loop-back thread ended on its own; its stop still hands the file back.
    auto stopped = loopback.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, dir / "system.wav");

    ASSERT_TRUE(events.wait_for("mic-device-error", 1));
    auto errors = events.events("mic-device-error");
    ASSERT_EQ(errors.size(), 1u);
    const std::string message = errors[0].payload["message"];
    EXPECT_TRUE(message.starts_with("Erreur audio système : ")) << message;
    EXPECT_EQ(errors[0].payload["recoverable"], false);
    for (const auto& path : {dir / "mic.wav", dir / "system.wav"}) {
        SCOPED_TRACE(path.string());
        auto info = soxi(path);
        ASSERT_TRUE(info);
        EXPECT_TRUE(python_wave_info(path));
        EXPECT_GT(seconds_of(*info), 1.2);
        EXPECT_LT(seconds_of(*info), 2.5);
    }
}

TEST(AudioCapture, AMonitorIsNeverTakenAsTheMicrophone) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    // Without its only microphone, the server makes a monitor the default source.
    auto module = module_of_source(std::getenv("VANTREL_TEST_MIC_SOURCE"));
    ASSERT_TRUE(module);
    ASSERT_TRUE(pactl({"unload-module", *module}));
    auto default_source = pactl({"get-default-source"});
    ASSERT_TRUE(default_source);
    ASSERT_TRUE(default_source->ends_with(".monitor")) << *default_source;

    EXPECT_TRUE(recording::list_audio_devices().empty());
    struct Case {
        std::optional<std::string> preferred;
        std::string failure;
    };
    for (const Case& c : {Case{std::nullopt, "No input device found (no preferred, default is None)"},
                          Case{kMicDescription, "No input device found (default_input_device returned None)"}}) {
        ScratchFolder dir;
        auto result = capture_microphone(dir / "mic.wav", 0ms, c.preferred);
        ASSERT_FALSE(result.init);
        EXPECT_EQ(result.init.error(), c.failure);
    }
}

TEST(AudioCapture, SystemTrackKeepsRealTimeWhenTheOutputFallsSilent) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    const pid_t tone_player = static_cast<pid_t>(std::atoi(std::getenv("VANTREL_TEST_TONE_OUTPUT_PID")));
    ASSERT_GT(tone_player, 0);
    ScratchFolder dir;
    bool stopped = false;
    auto result = capture_system_audio(dir / "system.wav", 5s, [&](std::chrono::milliseconds since) {
        if (!stopped && since >= 1500ms) stopped = ::kill(tone_player, SIGTERM) == 0;
    });
    ASSERT_TRUE(result.start) << result.start.error().text();
    ASSERT_TRUE(stopped);
    auto info = soxi(dir / "system.wav");
    ASSERT_TRUE(info);
    expect_length(*info, 5.0, result.ran);
    auto mono = mono_samples(dir / "system.wav", info->channels);
    EXPECT_GT(tone(mono, info->sample_rate, kOutputTone, 0.3, 1.2), kPresent);
    EXPECT_TRUE(all_zero(stretch(mono, info->sample_rate, 2.5, 4.5)));
}

TEST(AudioCapture, SystemTrackKeepsRealTimeWhileTheOutputIsSuspended) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    const std::string sink = std::getenv("VANTREL_TEST_OUTPUT_SINK");
    ScratchFolder dir;
    // The silence is looked for from when the suspension really took
    // effect: on a busy machine pactl itself can take most of a second.
    bool suspended = false, resumed = false;
    std::chrono::milliseconds suspended_by{};
    auto result = capture_system_audio(dir / "system.wav", 6s, [&](std::chrono::milliseconds since) {
        if (!suspended && since >= 1000ms) {
            const auto asked = std::chrono::steady_clock::now();
            suspended = pactl({"suspend-sink", sink, "1"}).has_value();
            suspended_by = since + std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - asked);
        }
        if (suspended && !resumed && since >= suspended_by + 2000ms)
            resumed = pactl({"suspend-sink", sink, "0"}).has_value();
    });
    ASSERT_TRUE(result.start) << result.start.error().text();
    ASSERT_TRUE(suspended && resumed) << "suspended by " << suspended_by.count() << " ms";
    auto info = soxi(dir / "system.wav");
    ASSERT_TRUE(info);
    expect_length(*info, 6.0, result.ran);
    auto mono = mono_samples(dir / "system.wav", info->channels);
    const double silent_from = static_cast<double>(suspended_by.count()) / 1000.0 + 0.5;
    EXPECT_TRUE(all_zero(stretch(mono, info->sample_rate, silent_from, silent_from + 1.4)))
        << "suspended by " << suspended_by.count() << " ms";
    EXPECT_GT(tone(mono, info->sample_rate, kOutputTone, 0.2, 0.8), kPresent);
}

TEST(AudioCapture, ADefaultOutputChangeReachesTheUserOnce) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    auto& events = RecordedEvents::install();
    for (const char* name : {"vantrel_test_headset", "vantrel_test_speakers"})
        ASSERT_TRUE(pactl({"load-module", "module-null-sink", std::string("sink_name=") + name}));
    ScratchFolder dir;
    int step = 0;
    auto result = capture_system_audio(dir / "system.wav", 8s, [&](std::chrono::milliseconds since) {
        if (step == 0 && since >= 500ms && pactl({"set-default-sink", "vantrel_test_headset"})) step = 1;
        if (step == 1 && since >= 4000ms && pactl({"set-default-sink", "vantrel_test_speakers"})) step = 2;
    });
    ASSERT_TRUE(result.start) << result.start.error().text();
    ASSERT_EQ(step, 2);
    EXPECT_NE(recording::loopback_device_change_secs(), 0u);

    // Only the first change is reported, and the capture kept the recording's length.
    auto errors = events.events("mic-device-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload["message"], recording::kOutputChangedText);
    EXPECT_EQ(errors[0].payload["recoverable"], true);
    auto info = soxi(dir / "system.wav");
    ASSERT_TRUE(info);
    expect_length(*info, 8.0, result.ran);
}

// Runs `capture` with the process's files limited to 48 KiB: room for the
// header and about half a second of 48 kHz mono. The limit is the whole
// process's, so the tests that use this run in a fresh process of their own.
template <typename Capture>
auto on_a_nearly_full_disk(Capture capture) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{48 * 1024, RLIM_INFINITY};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto result = capture();
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return result;
}

// A full disk reaches the user once, as a warning that is not recoverable.
void expect_one_disk_warning(const RecordedEvents& events) {
    ASSERT_TRUE(events.wait_for("mic-device-error", 1));
    auto errors = events.events("mic-device-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].payload["message"], recording::kDiskWriteErrorText);
    EXPECT_EQ(errors[0].payload["recoverable"], false);
}

TEST(AudioCapture, AFullDiskIsReportedOnceAndEveryFailedWriteCounted) {
    VANTREL_RUN_IN_FRESH_PROCESS({});
    VANTREL_REQUIRE_AUDIO_SERVER();
    auto& events = RecordedEvents::install();
    recording::reset_recording_health_counters();
    ScratchFolder dir;
    auto result = on_a_nearly_full_disk([&] { return capture_microphone(dir / "mic.wav", 4s); });
    ASSERT_TRUE(result.init) << result.init.error();

    expect_one_disk_warning(events);
    // Every block after the disk filled up failed and was counted.
    EXPECT_GT(recording::disk_write_error_count(), 10u);
    EXPECT_LE(fs::file_size(dir / "mic.wav"), 48u * 1024u);
}

TEST(AudioCapture, AFullDiskUnderTheSystemTrackReachesTheUserOnce) {
    VANTREL_RUN_IN_FRESH_PROCESS({});
    VANTREL_REQUIRE_AUDIO_SERVER();
    auto& events = RecordedEvents::install();
    recording::reset_recording_health_counters();
    ScratchFolder dir;
    auto result = on_a_nearly_full_disk([&] { return capture_system_audio(dir / "system.wav", 3s); });
    ASSERT_TRUE(result.start) << result.start.error().text();

    expect_one_disk_warning(events);
}

}  // namespace
