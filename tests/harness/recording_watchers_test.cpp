// The recording watchers through the real harness on a real sound server, at
// real speed: a stalled system track, an unplugged microphone, a muted one,
// the end of a meeting; and the two commands of the watchers and of the
// wake monitor. (Their timing rules are pinned on a fake clock in
// tests/recording.)

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/recording_watchers.h"
#include "support/audio_fixture.h"
#include "support/backend_stub.h"
#include "support/harness_process.h"
#include "support/notification_service.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kFixtureMicName = "Vantrel Test Microphone";

struct TimedEvent {
    Clock::duration at;  // since the watch began
    json payload;
};

// A harness whose lines are read as they come, by a thread of its own, so
// that each event keeps the moment it came (and several harnesses can run
// side by side).
class WatchedHarness {
public:
    explicit WatchedHarness(const BackendStub& stub, std::map<std::string, std::optional<std::string>> env = {})
        : harness_(with_stub(stub, std::move(env))), reader_([this](std::stop_token stop) { read(stop); }) {}
    ~WatchedHarness() { reader_.request_stop(); }

    // The start of the times given to the events.
    void begin() {
        std::lock_guard lock(mutex_);
        began_ = Clock::now();
    }
    Clock::duration elapsed() const {
        std::lock_guard lock(mutex_);
        return Clock::now() - began_;
    }

    // Sends a command and waits for its reply ({"ok"} or {"err"}; null after 30 s).
    json call(const std::string& cmd, const json& args = json::object()) {
        const int id = ++last_id_;
        harness_.send_line(json{{"cmd", cmd}, {"args", args}, {"id", id}}.dump());
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return replies_.contains(id); });
        if (!replies_.contains(id)) return nullptr;
        json reply = std::move(replies_[id]);
        reply.erase("id");
        return reply;
    }
    // Lets the events come until `since_begin`.
    void watch_until(Clock::duration since_begin) const {
        const auto left = since_begin - elapsed();
        if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
    }
    std::vector<TimedEvent> events(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<TimedEvent> found;
        for (const auto& [at, line] : seen_)
            if (line["event"] == name) found.push_back({at, line["payload"]});
        return found;
    }
    // Events "mic-device-error" with this message.
    std::vector<TimedEvent> warnings(const std::string& message) const {
        std::vector<TimedEvent> found;
        for (auto& event : events("mic-device-error"))
            if (event.payload["message"] == message) found.push_back(std::move(event));
        return found;
    }
    int finish() {
        reader_.request_stop();
        reader_.join();
        return harness_.finish();
    }
    std::string standard_error() const { return harness_.standard_error(); }

private:
    static std::map<std::string, std::optional<std::string>> with_stub(
        const BackendStub& stub, std::map<std::string, std::optional<std::string>> env) {
        env.emplace("VANTREL_API_BASE_URL", stub.base_url());
        env.emplace("VANTREL_PROBE_URL", stub.base_url() + "/generate_204");
        return env;
    }
    void read(std::stop_token stop) {
        while (!stop.stop_requested()) {
            auto line = harness_.read_line(100ms);
            if (!line) {
                std::this_thread::sleep_for(10ms);  // at the end of the output, read_line returns at once
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                if (line->contains("event")) seen_.emplace_back(Clock::now() - began_, std::move(*line));
                else if (line->contains("id")) {
                    const int id = (*line)["id"].get<int>();
                    replies_[id] = std::move(*line);
                }
            }
            changed_.notify_all();
        }
    }

    HarnessProcess harness_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point began_ = Clock::now();
    int last_id_ = 0;
    std::map<int, json> replies_;
    std::vector<std::pair<Clock::duration, json>> seen_;
    std::jthread reader_;  // last: it reads the members above
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool has_line(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(RecordingWatchersHarness, AStoppedSystemTrackIsWarnedOfThenDeclaredDeadWithTheCountsItHad) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    FakeNotificationService notifications(bus.address());
    ASSERT_TRUE(notifications.serving());
    BackendStub stub;
    WatchedHarness harness(stub, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    auto output_module = module_of_source(std::string(std::getenv("VANTREL_TEST_OUTPUT_SINK")) + ".monitor");
    ASSERT_TRUE(output_module);

    ASSERT_TRUE(harness.call("start_record", {{"mode", "system"}}).contains("ok"));
    harness.begin();
    harness.watch_until(10s);
    ASSERT_TRUE(pactl({"unload-module", *output_module}));
    const auto unloaded = harness.elapsed();
    harness.watch_until(unloaded + 16s);

    // The file stops growing at the unload: the warning two looks later
    // (about 4 s), the death five looks later (about 10 s). The looks'
    // exact rhythm is the unit tests' (on a fake clock); here the times
    // are when this test read each event, which a busy machine delays, so
    // they bound what cannot come earlier, and the rest is the program's
    // own count of looks.
    // A recording of the system audio alone promises no microphone.
    EXPECT_TRUE(harness.warnings(recording::kSystemAudioStalledText).empty());
    auto warnings = harness.warnings(recording::kSystemOnlyAudioStalledText);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].payload["recoverable"], true);
    const double warned_after = seconds(warnings[0].at - unloaded);
    EXPECT_GE(warned_after, 3.0);
    EXPECT_LE(warned_after, 12.0);
    auto deaths = harness.events("system-audio-died");
    ASSERT_EQ(deaths.size(), 1u);
    const json& death = deaths[0].payload;
    EXPECT_EQ(death["stagnant_seconds"], 10);
    EXPECT_GE(seconds(deaths[0].at - unloaded), 8.0);
    EXPECT_GT(deaths[0].at, warnings[0].at);
    EXPECT_GT(death["buffers_received"].get<std::int64_t>(), 0) << death;
    EXPECT_GT(death["bytes_written"].get<std::int64_t>(), 0) << death;
    EXPECT_EQ(death["never_started"], false);
    EXPECT_GT(death["last_size_bytes"].get<std::uint64_t>(), 44u);

    auto received = notifications.received(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::make_pair(std::string("Vantrel — Audio système"),
                                          std::string("L'audio système s'est arrêté en cours de session.")));

    // After the recording the watchdog ends at its next look.
    ASSERT_TRUE(harness.call("cancel_record").contains("ok"));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(harness.finish(), 0);
    const std::string printed = harness.standard_error();
    EXPECT_TRUE(has_line(printed, "[SYSTEM-AUDIO-WATCHDOG] Terminé")) << printed;
    // Without a microphone: nothing for the device watcher, no silence watcher.
    EXPECT_TRUE(has_line(printed, "[MIC-WATCHER] pas de device name initial, abort")) << printed;
    EXPECT_EQ(printed.find("[MIC-SILENCE]"), std::string::npos) << printed;
}

TEST(RecordingWatchersHarness, AnUnpluggedMicrophoneIsReportedOnceAndItsReturnNotAtAll) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true});
    BackendStub stub;
    WatchedHarness harness(stub);
    const std::string source = std::getenv("VANTREL_TEST_MIC_SOURCE");
    const std::string feed = std::getenv("VANTREL_TEST_MIC_SINK");
    auto mic_module = module_of_source(source);
    ASSERT_TRUE(mic_module);

    ASSERT_TRUE(harness.call("start_record", {{"mode", "both"}}).contains("ok"));
    harness.begin();
    harness.watch_until(3s);  // past the watcher's first look
    ASSERT_TRUE(pactl({"unload-module", *mic_module}));
    const auto unplugged = harness.elapsed();
    harness.watch_until(unplugged + 6s);
    auto changes = harness.events("mic-device-changed");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].payload["previous"], kFixtureMicName);
    EXPECT_EQ(changes[0].payload["current"], "(aucun périphérique disponible)");
    EXPECT_LE(seconds(changes[0].at - unplugged), 6.0);

    // Plugged back under the same name: the server makes it the default again.
    ASSERT_TRUE(pactl({"load-module", "module-remap-source", "source_name=" + source, "master=" + feed + ".monitor",
                       "rate=48000", R"(source_properties=device.description="Vantrel\ Test\ Microphone")"}));
    EXPECT_EQ(pactl({"get-default-source"}), source);
    const auto back = harness.elapsed();
    harness.watch_until(back + 7s);
    EXPECT_EQ(harness.events("mic-device-changed").size(), 1u);
    ASSERT_TRUE(harness.call("cancel_record").contains("ok"));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(harness.finish(), 0);
    EXPECT_TRUE(has_line(harness.standard_error(), "[MIC-WATCHER] Terminé")) << harness.standard_error();
}

// Three harnesses at once on a silent, muted sound server: a microphone
// recording kept for two minutes, a system-audio one, and a microphone
// recording stopped and started again at 20 s.
TEST(RecordingWatchersHarness, SilenceGivesOneMicrophoneWarningAtAMinuteAndOneEndOfMeetingAtTwo) {
    VANTREL_RUN_IN_FRESH_PROCESS({.private_audio = true, .tones = false, .timeout = std::chrono::seconds(240)});
    ASSERT_TRUE(pactl({"set-source-mute", std::getenv("VANTREL_TEST_MIC_SOURCE"), "1"}));
    BackendStub stub;
    WatchedHarness mic(stub);
    WatchedHarness system(stub);
    WatchedHarness restarted(stub);
    ASSERT_TRUE(mic.call("start_record", {{"mode", "mic"}}).contains("ok"));
    mic.begin();
    ASSERT_TRUE(system.call("start_record", {{"mode", "system"}}).contains("ok"));
    system.begin();
    ASSERT_TRUE(restarted.call("start_record", {{"mode", "mic"}}).contains("ok"));
    restarted.begin();

    restarted.watch_until(20s);
    ASSERT_TRUE(restarted.call("cancel_record").contains("ok"));
    ASSERT_TRUE(restarted.call("start_record", {{"mode", "mic"}}).contains("ok"));
    const auto second_start = restarted.elapsed();

    mic.watch_until(62s);
    system.watch_until(62s);
    auto alerts = mic.warnings(recording::kMicSilentText);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].payload["recoverable"], true);
    EXPECT_NEAR(seconds(alerts[0].at), 59.0, 2.0);
    EXPECT_TRUE(system.warnings(recording::kMicSilentText).empty());

    restarted.watch_until(second_start + 62s);
    auto restarted_alerts = restarted.warnings(recording::kMicSilentText);
    ASSERT_EQ(restarted_alerts.size(), 1u);  // the first recording's watcher ended with it
    EXPECT_NEAR(seconds(restarted_alerts[0].at - second_start), 59.0, 2.0);

    mic.watch_until(113s);
    auto ends = mic.events("meeting-end-suspected");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].payload["silent_seconds"], 60);
    EXPECT_NEAR(seconds(ends[0].at), 110.0, 2.0);
    EXPECT_EQ(mic.call("dismiss_end_of_meeting_suggestion"), (json{{"ok", nullptr}}));

    // After the stop every watcher ends within its period, saying so.
    ASSERT_TRUE(mic.call("cancel_record").contains("ok"));
    std::this_thread::sleep_for(10500ms);
    EXPECT_EQ(mic.finish(), 0);
    const std::string printed = mic.standard_error();
    for (const char* line : {"[MIC-SILENCE] Watcher terminé (alerte émise)", "[MIC-WATCHER] Terminé",
                             "[END-OF-MEETING-WATCHER] Terminé", "[END-OF-MEETING] dismiss user → cooldown 5min"})
        EXPECT_TRUE(has_line(printed, line)) << line << "\n" << printed;
    EXPECT_EQ(printed.find("[SYSTEM-AUDIO-WATCHDOG]"), std::string::npos);  // no system audio, no watchdog
}

TEST(RecordingWatchersHarness, AMicrophoneThatHearsItsToneGetsNoWarningAndTheWakeTimeStartsAtZero) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    BackendStub stub;
    WatchedHarness harness(stub);
    EXPECT_EQ(harness.call("get_last_wake_ms"), (json{{"ok", 0}}));
    ASSERT_TRUE(harness.call("start_record", {{"mode", "mic"}}).contains("ok"));
    harness.begin();
    harness.watch_until(62s);
    EXPECT_TRUE(harness.warnings(recording::kMicSilentText).empty());
    EXPECT_TRUE(harness.events("meeting-end-suspected").empty());
    EXPECT_TRUE(harness.call("cancel_record").contains("ok"));
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
