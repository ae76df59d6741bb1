#pragma once
// Tests on the real sound server of tests/support/with-audio.
//
// - VANTREL_REQUIRE_AUDIO_SERVER(): skips the test when no sound server
//   answers, or fails it when VANTREL_REQUIRE_FIXTURES=1 (the full run).
// - VANTREL_RUN_IN_FRESH_PROCESS(options): runs the current test again in a
//   new process of the test binary, optionally under a private sound server
//   of its own (for tests that change the server: unload a module, change
//   the default output, stop a tone), and takes over its verdict. In that
//   child the macro does nothing and the body runs.
// - capture_microphone / capture_system_audio: capture one source for a
//   while into a WAV file through the program's own capture code, sampling
//   the level every 50 ms and calling `tick` meanwhile.
// - RecordedEvents: the events the program emitted, with the notifications
//   the event bridges asked for (bridges started once per process).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/notifications.h"
#include "recording/capture_state.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"
#include "support/audio_test_utils.h"

namespace vantrel::testing {

// The fixture's tone players: 440 Hz into the microphone, 1000 Hz into the
// output, at -12 dBFS (an amplitude of about 0.25). A tone's level above
// kPresent is heard, below kAbsent it is not there.
inline constexpr double kMicTone = 440.0;
inline constexpr double kOutputTone = 1000.0;
inline constexpr double kPresent = 0.1;
inline constexpr double kAbsent = 0.01;

bool fixtures_required();
// Why the sound server cannot be used, or nothing when it answers.
std::optional<std::string> missing_audio_server();
// Why no private sound server can be started, or nothing.
std::optional<std::string> missing_private_audio_tools();

#define VANTREL_REQUIRE_AUDIO_SERVER()                                           \
    do {                                                                         \
        if (auto vantrel_why = ::vantrel::testing::missing_audio_server()) {     \
            if (::vantrel::testing::fixtures_required()) FAIL() << *vantrel_why; \
            GTEST_SKIP() << *vantrel_why;                                        \
        }                                                                        \
    } while (0)

struct FreshProcess {
    bool private_audio = false;  // under a private sound server of its own
    bool tones = true;           // that server plays its test tones
    std::chrono::seconds timeout{180};
};
// True in the parent (the child's verdict has been taken over: return), false
// in the child.
bool rerun_in_fresh_process(const FreshProcess& options);
#define VANTREL_RUN_IN_FRESH_PROCESS(...) \
    if (::vantrel::testing::rerun_in_fresh_process(__VA_ARGS__)) return

// Runs pactl with the arguments; its output (trimmed) or nothing on failure.
std::optional<std::string> pactl(const std::vector<std::string>& args);
// The index of the module that owns a source, from pactl.
std::optional<std::string> module_of_source(const std::string& source);

using Tick = std::function<void(std::chrono::milliseconds since_start)>;

struct MicCaptureResult {
    recording::MicInitResult init;
    std::vector<float> levels;            // sampled every 50 ms during the capture
    std::chrono::duration<double> ran{};  // from the capture's start to its end: no track is longer
};
MicCaptureResult capture_microphone(const std::filesystem::path& path, std::chrono::milliseconds duration,
                                    std::optional<std::string> preferred_mic = std::nullopt, const Tick& tick = {},
                                    std::shared_ptr<std::atomic<bool>> paused_flag = nullptr);

struct SystemCaptureResult {
    std::expected<void, recording::SystemAudioError> start;
    std::expected<std::optional<std::filesystem::path>, recording::SystemAudioError> stop =
        std::optional<std::filesystem::path>();
    std::vector<float> levels;
    recording::LoopbackHealth health;     // read just before the stop
    std::chrono::duration<double> ran{};  // from the capture's start to its end: no track is longer
};
SystemCaptureResult capture_system_audio(const std::filesystem::path& path, std::chrono::milliseconds duration,
                                         const Tick& tick = {});

// Both at once, for the same stretch of time.
struct BothCaptureResult {
    MicCaptureResult mic;
    SystemCaptureResult system;
};
BothCaptureResult capture_both(const std::filesystem::path& mic_path, const std::filesystem::path& system_path,
                               std::chrono::milliseconds duration, const Tick& tick = {});

struct RecordedEvent {
    std::string name;
    nlohmann::ordered_json payload;  // in the order the sink received it
};
struct RecordedNotification {
    std::string title;
    std::string body;
};

class RecordedEvents {
public:
    // Installs the recording sink and starts the bridges (once per process),
    // forgetting what was recorded before.
    static RecordedEvents& install();

    void clear();
    std::vector<RecordedEvent> events(const std::string& name) const;
    std::vector<RecordedNotification> notifications() const;
    // Waits until `count` events named `name` arrived, at most `timeout`.
    bool wait_for(const std::string& name, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until `count` notifications were asked for, at most `timeout`.
    bool wait_for_notifications(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    void add_event(RecordedEvent event);
    void add_notification(RecordedNotification notification);
    // A notifier that records here, for the tasks that notify by themselves.
    std::shared_ptr<platform::Notifier> notifier();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<RecordedNotification> notifications_;
};

// The samples of a WAV file decoded by sox, as mono (the channels' mean).
std::vector<std::int16_t> mono_samples(const std::filesystem::path& path, std::uint16_t channels);

// Samples [from, to) seconds of a mono track.
std::vector<std::int16_t> stretch(const std::vector<std::int16_t>& mono, std::uint32_t rate, double from, double to);

// The tone's median amplitude over the 100 ms blocks of [from, to) seconds:
// a short dropout of the fixture's tone players (they run with 20 ms of
// buffer and underrun when the machine is busy) does not decide the result.
double tone(const std::vector<std::int16_t>& mono, std::uint32_t rate, double frequency, double from = 0.0,
            double to = 1e9);

}  // namespace vantrel::testing
