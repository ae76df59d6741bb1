/*
 * Runs audio captures for tests and records what the program emits while they run. Each capture
 * function starts a source, lets `run_for` sample its level and call the tick, then stops it and
 * returns the outcome with the time it took. Tests that need a process of their own go through
 * `rerun_in_fresh_process`, which starts the same binary again and turns the child's output into
 * the current test's result. Events and notifications arrive through small adapters in one
 * mutex-guarded `RecordedEvents`, whose condition variable wakes the waiting test. The functions
 * at the end read a finished track back and measure how strong a tone is in it.
 */
#include "support/audio_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/event_sink.h"
#include "platform/notifications.h"
#include "platform/pulse_connection.h"
#include "recording/recording_events.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLevelPeriod = 50ms;

// Looks through the PATH folders in order and stops at the first one where `tool` may be executed.
// Empty entries are passed over, and an unset PATH means the tool is not found.
bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / tool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Samples the levels and calls tick until `duration` has passed since `start`.
void run_for(std::chrono::milliseconds duration, const Tick& tick, const std::function<void()>& sample) {
    const auto start = std::chrono::steady_clock::now();
    // The deadlines are absolute, so the time spent in `sample` and `tick` does not add up as
    // drift. A duration of 200 ms gives rounds at about 50, 100, 150 and 200 ms, and the last one
    // ends the loop. The check comes after the work, so even a zero duration gives one sample.
    // After a slow tick the overdue rounds follow without sleeping.
    for (auto next = start + kLevelPeriod;; next += kLevelPeriod) {
        std::this_thread::sleep_until(next);
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 start);
        if (sample) sample();
        if (tick) tick(since);
        if (since >= duration) break;
    }
}

// Holds a plain reference, so the `RecordedEvents` must outlive every sink made for it. The static
// object in `install` does.
class RecordingSink final : public EventSink {
public:
    explicit RecordingSink(RecordedEvents& events) : events_(events) {}
    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        events_.add_event({std::string(event), payload});
    }

private:
    RecordedEvents& events_;
};

class RecordingNotifier final : public platform::Notifier {
public:
    explicit RecordingNotifier(RecordedEvents& events) : events_(events) {}
    void notify(const std::string& title, const std::string& body) override { events_.add_notification({title, body}); }

private:
    RecordedEvents& events_;
};

// Marks the current test skipped (GTEST_SKIP only works in void functions).
void skip_current_test(const std::string& why) { GTEST_SKIP() << why; }

}  // namespace

// Only the exact value "1" counts; "true" or "yes" leaves the fixtures optional.
bool fixtures_required() {
    const char* value = std::getenv("VANTREL_REQUIRE_FIXTURES");
    return value != nullptr && std::string(value) == "1";
}

std::optional<std::string> missing_audio_server() {
    const char* server = std::getenv("PULSE_SERVER");
    // An empty PULSE_SERVER is treated like an unset one, so that no connection is tried without
    // an explicit server.
    if (server == nullptr || *server == '\0')
        return std::string("no sound server: run under tests/support/with-audio (PULSE_SERVER is not set)");
    auto connection = platform::PulseConnection::connect("Vantrel test probe", 3s);
    if (!connection) return "the sound server at " + std::string(server) + " does not answer: " + connection.error();
    return std::nullopt;
}

std::optional<std::string> missing_private_audio_tools() {
    for (const char* tool : {"pulseaudio", "pactl", "pacat", "sox", "timeout"}) {
        if (!on_path(tool)) return std::string("cannot start a private sound server: ") + tool + " is missing";
    }
    return std::nullopt;
}

bool rerun_in_fresh_process(const FreshProcess& options) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The child finds its own test name in this variable and returns false, so the body runs
    // there; without this check each child would start another. The name is compared, not just the
    // variable's presence, so the answer is false only for the test that the child was started
    // for.
    if (const char* child = std::getenv("VANTREL_FRESH_PROCESS_TEST"); child != nullptr && name == child) return false;

    if (options.private_audio) {
        // Checked before the child starts, so a missing tool gives a skip, or a failure when
        // fixtures are required, with a clear reason. It returns true in both cases, because the
        // body must not run in the parent.
        if (auto why = missing_private_audio_tools()) {
            if (fixtures_required()) {
                ADD_FAILURE() << *why;
            } else {
                skip_current_test(*why);
            }
            return true;
        }
    }
    // The command is built from the outside in: `timeout` limits everything after it, `env` sets
    // the marker variable, the optional wrapper supplies the sound server, and the test binary
    // comes last. `timeout` first sends its normal signal and, if the command is still running 5
    // seconds later, kills it.
    std::vector<std::string> argv = {
        "timeout", "-k", "5", std::to_string(options.timeout.count()), "env", "VANTREL_FRESH_PROCESS_TEST=" + name};
    if (options.private_audio) {
        argv.push_back(std::string(VANTREL_SOURCE_DIR) + "/tests/support/with-audio");
        if (!options.tones) argv.push_back("--no-tones");
        argv.push_back("--");
    }
    // The link is resolved here because "/proc/self/exe" means the process that opens it. Passed
    // on as it is, it would name a program further down the chain instead of this test binary.
    argv.push_back(fs::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_filter=" + name);
    argv.push_back("--gtest_color=no");
    ProgramResult result = run_program(argv);
    const std::string output = result.out + result.err;
    // A skipped test also exits with 0 but prints no OK line, so this case has to be handled
    // before the expectations below.
    if (result.exit_code == 0 && output.find("[  SKIPPED ] " + name) != std::string::npos) {
        skip_current_test("skipped in the fresh process:\n" + output);
        return true;
    }
    EXPECT_EQ(result.exit_code, 0) << "the test failed in its fresh process:\n" << output;
    // Exit code 0 alone is not proof, since a filter that matches no test can also end with 0. The
    // OK line shows that this very test ran and passed.
    EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << output;
    return true;
}

std::optional<std::string> pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult result = run_program(argv);
    if (result.exit_code != 0) return std::nullopt;
    return trimmed(result.out);
}

std::optional<std::string> module_of_source(const std::string& source) {
    // "list sources" gives each source's "Name:" and, further down, its "Owner Module:".
    auto listed = pactl({"list", "sources"});
    if (!listed) return std::nullopt;
    std::istringstream lines(*listed);
    bool in_source = false;
    for (std::string line; std::getline(lines, line);) {
        // On a blank line `find_first_not_of` gives npos, which `min` cuts to the line's length,
        // so `substr` returns an empty string and does not throw.
        auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        // Every "Name: " line sets the flag anew, so a source that lists no owner cannot be given
        // the module of the next one. The offsets 6 and 14 are the lengths of the two prefixes.
        if (text.rfind("Name: ", 0) == 0) in_source = text.substr(6) == source;
        if (in_source && text.rfind("Owner Module: ", 0) == 0) return text.substr(14);
    }
    return std::nullopt;
}

// A caller that passes `paused_flag` keeps a share in it and can pause or resume from `tick`;
// without one the capture runs unpaused. If the microphone fails to start, `levels` stays empty,
// but the thread is still joined before the result is returned.
MicCaptureResult capture_microphone(const fs::path& path, std::chrono::milliseconds duration,
                                    std::optional<std::string> preferred_mic, const Tick& tick,
                                    std::shared_ptr<std::atomic<bool>> paused_flag) {
    auto recording = std::make_shared<std::atomic<bool>>(true);
    if (!paused_flag) paused_flag = std::make_shared<std::atomic<bool>>(false);
    const auto began = std::chrono::steady_clock::now();
    auto mic = recording::start_mic_thread(path, std::move(preferred_mic), recording, paused_flag,
                                           std::make_shared<recording::DiskStalls>());
    MicCaptureResult result{recording::wait_for_mic_init(mic.init), {}};
    if (result.init) run_for(duration, tick, [&] { result.levels.push_back(recording::mic_audio_level()); });
    // The flag is cleared before the join, since it is how the capture thread is told to end.
    recording->store(false);
    (void)mic.thread.join();
    result.ran = std::chrono::steady_clock::now() - began;
    return result;
}

SystemCaptureResult capture_system_audio(const fs::path& path, std::chrono::milliseconds duration, const Tick& tick) {
    recording::PulseLoopbackCapture capture;
    SystemCaptureResult result;
    const auto began = std::chrono::steady_clock::now();
    result.start = capture.start(path);
    // On this path `stop` keeps its initial value, `levels` is empty and `ran` is zero, so callers
    // should look at `start` first.
    if (!result.start) return result;
    run_for(duration, tick, [&] { result.levels.push_back(recording::system_audio_level()); });
    result.health = recording::loopback_health();
    result.stop = capture.stop();
    result.ran = std::chrono::steady_clock::now() - began;
    return result;
}

BothCaptureResult capture_both(const fs::path& mic_path, const fs::path& system_path,
                               std::chrono::milliseconds duration, const Tick& tick) {
    BothCaptureResult result;
    auto stalls = std::make_shared<recording::DiskStalls>();  // one recorder's, for both tracks
    recording::PulseLoopbackCapture loopback(stalls);
    const auto began = std::chrono::steady_clock::now();
    result.system.start = loopback.start(system_path);
    auto recording = std::make_shared<std::atomic<bool>>(true);
    auto paused = std::make_shared<std::atomic<bool>>(false);
    auto mic = recording::start_mic_thread(mic_path, std::nullopt, recording, paused, stalls);
    result.mic.init = recording::wait_for_mic_init(mic.init);
    // One callback samples both tracks, so the two `levels` vectors have equal length and the same
    // index means the same moment. The loop runs even when one of the sources failed to start; the
    // failure is in `start` or `init`.
    run_for(duration, tick, [&] {
        result.mic.levels.push_back(recording::mic_audio_level());
        result.system.levels.push_back(recording::system_audio_level());
    });
    recording->store(false);
    result.system.health = recording::loopback_health();
    if (result.system.start) result.system.stop = loopback.stop();
    (void)mic.thread.join();
    result.mic.ran = result.system.ran = std::chrono::steady_clock::now() - began;
    return result;
}

// Each call returns the same static object. The bridges are started once and keep a notifier bound
// to it, while the sink is installed anew each time. Clearing comes last, so anything recorded
// during the setup is dropped too.
RecordedEvents& RecordedEvents::install() {
    static RecordedEvents events;
    static std::once_flag bridges;
    std::call_once(bridges,
                   [] { recording::start_recording_event_bridges(std::make_shared<RecordingNotifier>(events)); });
    install_event_sink(std::make_shared<RecordingSink>(events));
    events.clear();
    return events;
}

void RecordedEvents::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    notifications_.clear();
}

std::vector<RecordedEvent> RecordedEvents::events(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> found;
    for (const auto& event : events_)
        if (event.name == name) found.push_back(event);
    return found;
}

std::vector<RecordedNotification> RecordedEvents::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

// Events recorded before the call count as well, back to the last `clear`, so an event that
// arrives early is not missed. The result is false when the time runs out first.
bool RecordedEvents::wait_for(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& event : events_) seen += event.name == name ? 1 : 0;
        return seen >= count;
    });
}

bool RecordedEvents::wait_for_notifications(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return notifications_.size() >= count; });
}

void RecordedEvents::add_event(RecordedEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Waiters may want different names or counts, so all of them are woken to check their own
    // condition. The lock is already released, so they do not wake only to block on it.
    changed_.notify_all();
}

std::shared_ptr<platform::Notifier> RecordedEvents::notifier() { return std::make_shared<RecordingNotifier>(*this); }

void RecordedEvents::add_notification(RecordedNotification notification) {
    {
        std::lock_guard lock(mutex_);
        notifications_.push_back(std::move(notification));
    }
    changed_.notify_all();
}

// A file that sox cannot decode gives an empty vector, the same as a track without samples.
std::vector<std::int16_t> mono_samples(const fs::path& path, std::uint16_t channels) {
    auto decoded = sox_decode_s16(path);
    if (!decoded) return {};
    return channels <= 1 ? *decoded : channel_mean(*decoded, channels);
}

// Both ends are cut to the track's length, so a range past the end gives fewer samples or none.
// `from` must not be negative or greater than `to`. At 16000 Hz, 0.5 to 0.6 gives samples 8000 up
// to 9600.
std::vector<std::int16_t> stretch(const std::vector<std::int16_t>& mono, std::uint32_t rate, double from, double to) {
    auto begin = std::min(mono.size(), static_cast<std::size_t>(from * rate));
    auto end = std::min(mono.size(), static_cast<std::size_t>(to * rate));
    return {mono.begin() + static_cast<std::ptrdiff_t>(begin), mono.begin() + static_cast<std::ptrdiff_t>(end)};
}

double tone(const std::vector<std::int16_t>& mono, std::uint32_t rate, double frequency, double from, double to) {
    std::vector<double> levels;
    const double end = std::min(to, static_cast<double>(mono.size()) / rate);
    // Only whole blocks count: 0.55 seconds of audio gives five, and the last 50 ms are ignored.
    // The tiny margin keeps a final block that would otherwise be lost to rounding in the repeated
    // addition of 0.1.
    for (double t = from; t + 0.1 <= end + 1e-9; t += 0.1)
        levels.push_back(goertzel_amplitude(stretch(mono, rate, t, t + 0.1), rate, frequency));
    if (levels.empty()) return 0.0;
    // Only the middle element has to be in its sorted place. With an even number of blocks this is
    // the upper of the two middle ones: for four blocks, index 2, the third smallest.
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

}  // namespace vantrel::testing
