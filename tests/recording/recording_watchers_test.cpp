// The recording watchers on a fake clock: their looks, their reports
// and their ends, in milliseconds of a recording's life.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recording/capture_state.h"
#include "recording/recording_watchers.h"
#include "support/audio_test_utils.h"
#include "support/fake_task_clock.h"
#include "support/scratch_folder.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using std::chrono::milliseconds;

// One call of a watcher's callback, stamped with the fake clock's time, so that a test can check
// both when it came and what it said.
struct Report {
    milliseconds at;
    std::string kind;  // "mic-error", "system-audio-died", "mic-device-change", "meeting-end"
    json fields;
};

// Tests schedule changes on the fake clock first, then call a watcher directly and wait for it to
// return. The changes happen as the watcher uses up clock time, so no second thread is needed and
// the expected times are exact.
class RecordingWatchers : public ::testing::Test {
protected:
    // The levels, device name, counters and dismissal are set through free functions, not through
    // the fixture, so values left by an earlier test or case have to be cleared here.
    void SetUp() override {
        set_mic_level(0.0f);
        set_system_level(0.0f);
        set_mic_device_name(std::nullopt);
        reset_recording_health_counters();
        set_mic_stream_sample_rate(0);
        reset_loopback_health();
        dismiss_end_of_meeting_suggestion(0);
    }
    // A table case starts from a fresh world with a recording running.
    void start_case() {
        // Members not reset here, such as paused, default_input, waiting_writes and the
        // recording's number, carry over from the previous case. A table that changes them has to
        // set them again itself.
        SetUp();
        stalls = std::make_shared<DiskStalls>();
        reports.clear();
        // The clock is replaced in place, so its address stays the same for the pointer and
        // callbacks that world() hands out.
        clock = testing::FakeTaskClock(30min);
        flag->store(true);
    }

    // The recording being watched: the recorder's current one.
    WatchedRecording watched(std::optional<fs::path> system_path = std::nullopt, bool microphone = true) const {
        // The recording's number at this moment becomes the one being watched. Call this before
        // the number goes up, or the result stands for the next recording instead.
        return WatchedRecording(flag, paused, number, stalls, std::move(system_path), microphone);
    }
    // At `at` the recording ends; with `next`, the next one starts at once.
    void end_at(milliseconds at, bool next = false) {
        // Both changes happen in one scheduled step, so a watcher that looks afterwards finds the
        // flag raised again. The number is then the sole sign that its own recording is over.
        clock.at(at, [this, next] {
            flag->store(false);
            if (next) {
                number->fetch_add(1);
                flag->store(true);
            }
        });
    }

    // The callbacks read the fixture when they are called, so a default device changed halfway
    // through is seen at the next look. The meeting detector is copied instead, and must be chosen
    // before this call.
    WatcherWorld world() {
        WatcherWorld w;
        w.clock = &clock;
        // Wall time advances with the fake clock, which lets a dismissal at a given millisecond of
        // the recording be written as kEpochMs plus that millisecond.
        w.utc_now_ms = [this] { return kEpochMs + clock.elapsed().count(); };
        w.default_input = [this] { return default_input; };
        // Gives how long the present write has waited so far, not the length of the stretch: for a
        // wait from 1.5 s to 16.5 s, the look at 4 s gets 2,500 ms. The end is exclusive, and
        // outside the stretches the answer is zero.
        w.track_write_waiting = [this] {
            for (const auto& [from, to] : waiting_writes)
                if (clock.elapsed() >= from && clock.elapsed() < to) return clock.elapsed() - from;
            return 0ms;
        };
        w.meetings = meetings;
        w.reports.mic_error = [this](const std::string& message, bool recoverable) {
            reports.push_back({clock.elapsed(), "mic-error", {{"message", message}, {"recoverable", recoverable}}});
        };
        // The microphone flag goes to its own list below, which leaves the JSON fields with the
        // capture figures alone.
        w.reports.system_audio_died = [this](std::uint32_t stagnant, std::uint64_t size, float level,
                                             std::int64_t buffers, std::int64_t bytes, bool microphone) {
            reports.push_back({clock.elapsed(),
                               "system-audio-died",
                               {{"stagnant_seconds", stagnant},
                                {"last_size_bytes", size},
                                {"audio_level", level},
                                {"buffers_received", buffers},
                                {"bytes_written", bytes}}});
            died_with_microphone.push_back(microphone);
        };
        w.reports.mic_device_change = [this](const std::string& previous, const std::string& current) {
            reports.push_back({clock.elapsed(), "mic-device-change", {{"previous", previous}, {"current", current}}});
        };
        w.reports.meeting_end_suspected = [this](std::uint32_t silent, float level) {
            reports.push_back(
                {clock.elapsed(), "meeting-end", {{"silent_seconds", silent}, {"last_audio_level", level}}});
        };
        return w;
    }

    // Keeps the order in which the reports came and skips the other kinds, so a test can check one
    // kind while others are mixed in.
    std::vector<milliseconds> times_of(const std::string& kind) const {
        std::vector<milliseconds> times;
        for (const auto& r : reports)
            if (r.kind == kind) times.push_back(r.at);
        return times;
    }

    static constexpr std::int64_t kEpochMs = 1'700'000'000'000;
    // Half an hour of clock time leaves room for the longest scenario here, which ends its
    // recording at 500.5 s.
    testing::FakeTaskClock clock{30min};
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
    // The starting value has no importance. The tests only add to it, and what counts is whether
    // it still equals the number taken by watched().
    std::shared_ptr<std::atomic<std::uint64_t>> number = std::make_shared<std::atomic<std::uint64_t>>(7);
    std::shared_ptr<DiskStalls> stalls = std::make_shared<DiskStalls>();
    std::optional<DefaultInputDevice> default_input;
    std::shared_ptr<MeetingAppDetector> meetings = no_meeting_app_detector();
    std::vector<Report> reports;
    // Per system-audio death: whether the recording took the microphone too.
    std::vector<bool> died_with_microphone;
    // No test requests a stop on this source, so a watcher given its token has to end by its own
    // rules or with the recording.
    std::stop_source never_stopped;
    // Stretches of the recording during which a capture's write waits for the disk.
    std::vector<std::pair<milliseconds, milliseconds>> waiting_writes;
};

TEST_F(RecordingWatchers, TheRecordingsStateTellsItsEndFromTheNextOnesStart) {
    // Built while the number is still 7, and kept through the changes below to show how its answer
    // follows them.
    const WatchedRecording recording = watched();
    EXPECT_EQ(recording.state(), WatchedState::Running);
    flag->store(false);
    EXPECT_EQ(recording.state(), WatchedState::Ended);
    number->fetch_add(1);
    // A changed number outweighs the flag: the state is Replaced while the flag is down, and stays
    // so once the flag is raised again.
    EXPECT_EQ(recording.state(), WatchedState::Replaced);
    flag->store(true);
    EXPECT_EQ(recording.state(), WatchedState::Replaced);
    EXPECT_EQ(watched().state(), WatchedState::Running);  // the new one
}

// --- silent-mic-watcher ---

TEST_F(RecordingWatchers, ASilentMicrophoneIsReportedOnceAtItsThirtiethLookOfRecordedTime) {
    struct Pause {
        milliseconds from, to;
    };
    // One scenario: the level at the start, an optional change, pause and end, then the moment of
    // the alert and that of the watcher's return.
    struct Case {
        const char* name;
        float level;                            // from the start
        std::optional<milliseconds> change_at;  // then `changed`
        float changed;
        std::optional<Pause> pause;
        std::optional<milliseconds> end;
        bool next_starts;
        std::optional<milliseconds> alert;  // nothing: no alert
        milliseconds returns;
    };
    // The looks start at 30 s and come every second, so the thirtieth falls at 30 + 29 = 59 s.
    // Paused seconds are left out: a pause from 10.5 s to 20.5 s covers the marks 11 to 20 and
    // moves the alert to 69 s. After a pause up to 60.5 s, the marks 61 to 119 are the 59 needed.
    // A level of exactly 0.001 is sound, and sound at a look ends the watcher without an alert.
    const Case cases[] = {
        {"silence", 0.0f, {}, 0.0f, {}, {}, false, 59s, 59s},
        {"just below the threshold", 0.000999f, {}, 0.0f, {}, {}, false, 59s, 59s},
        {"the threshold reached once", 0.0f, 45s, 0.001f, {}, {}, false, {}, 45s},
        {"sound at the first look", 0.5f, {}, 0.0f, {}, {}, false, {}, 30s},
        {"sound before the first look only", 0.5f, 29s, 0.0f, {}, {}, false, 59s, 59s},
        // Paused time is no recorded time: no alert for a minute of pause.
        {"silent and paused through the first two minutes, then stopped",
         0.0f,
         {},
         0.0f,
         Pause{0s, 130s},
         120'500ms,
         false,
         {},
         121s},
        {"paused through the first minute, then silent", 0.0f, {}, 0.0f, Pause{0s, 60'500ms}, {}, false, 119s, 119s},
        {"paused for 10 s before the first look", 0.0f, {}, 0.0f, Pause{10'500ms, 20'500ms}, {}, false, 69s, 69s},
        {"paused for 10 s while looking", 0.0f, {}, 0.0f, Pause{40'500ms, 50'500ms}, {}, false, 69s, 69s},
        {"sound only while paused", 0.0f, 40'500ms, 0.5f, Pause{40'200ms, 200s}, 150'500ms, false, {}, 151s},
        {"stopped within the first 30 s", 0.0f, {}, 0.0f, {}, 20'500ms, false, {}, 21s},
        {"stopped while looking", 0.0f, {}, 0.0f, {}, 40'500ms, false, {}, 41s},
        {"stopped and restarted at 20 s", 0.0f, {}, 0.0f, {}, 20'500ms, true, {}, 21s},
        {"stopped and restarted while looking", 0.0f, {}, 0.0f, {}, 40'500ms, true, {}, 41s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        // Taken afresh for each case, because the restarting cases leave the number higher than
        // they found it.
        const WatchedRecording recording = watched();
        set_mic_level(c.level);
        // start_case() does not touch the pause flag. In some cases the recording ends before the
        // scheduled resume, which would leave it raised.
        paused->store(false);
        if (c.pause) {
            clock.at(c.pause->from, [this] { paused->store(true); });
            clock.at(c.pause->to, [this] { paused->store(false); });
        }
        // A change due at the same moment as a look takes effect first: sound set at 45 s is heard
        // by the look of 45 s.
        if (c.change_at) clock.at(*c.change_at, [level = c.changed] { set_mic_level(level); });
        if (c.end) end_at(*c.end, c.next_starts);

        watch_mic_silence(recording, world(), never_stopped.get_token());

        if (c.alert) {
            // A single report is enough, since the watcher returns at the alert: in these cases
            // the alert and return times are equal.
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].at, *c.alert);
            EXPECT_EQ(reports[0].fields, (json{{"message", kMicSilentText}, {"recoverable", true}}));
        } else {
            // The streamed part is evaluated only when the check fails, so the first report is not
            // touched while the list is empty.
            EXPECT_TRUE(reports.empty()) << reports[0].fields;
        }
        EXPECT_EQ(clock.elapsed(), c.returns);
        paused->store(false);
    }
}

// --- mic-device-watcher ---

TEST_F(RecordingWatchers, WithoutAnOpenedMicrophoneTheDeviceWatcherEndsAtOnce) {
    // No name and an empty name are treated alike: there is no opened microphone to compare the
    // default device with.
    for (std::optional<std::string> name : {std::optional<std::string>(), std::optional<std::string>("")}) {
        set_mic_device_name(name);
        default_input = DefaultInputDevice{"Autre micro", 48000};
        clock = testing::FakeTaskClock(30min);
        watch_mic_device(watched(), world(), never_stopped.get_token());
        // The recording is still running here, so the watcher has left by itself at its first
        // look, two seconds in. The different default device goes unreported.
        EXPECT_EQ(clock.elapsed(), 2s);
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(RecordingWatchers, TheDefaultMicrophonesChangesAreReportedOnceUntilTheFirstOneIsBack) {
    // The default device from each moment on (nothing: unplugged).
    struct Step {
        milliseconds at;
        std::optional<std::string> device;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<milliseconds, json>> expected;  // (look, {previous, current})
    };
    const json none = kNoInputDeviceText;
    // Looks fall on even seconds. A device gone at 9 s is missed at 10 s and reported at 12 s, as
    // it takes two looks in a row; if it is back at 11 s, nothing is said. Once B has been
    // reported, C brings no second report. A seen again at several looks re-arms the watcher, but
    // A seen at the look of 8 s alone does not, so the B of 10 s stays quiet.
    const Case cases[] = {
        {"no change", {{0s, "A"}}, {}},
        {"a chosen device that is not the default", {{0s, "Défaut"}}, {{2s, {"A", "Défaut"}}}},
        {"unplugged, then back under its name", {{0s, "A"}, {9s, std::nullopt}, {19s, "A"}}, {{12s, {"A", none}}}},
        {"unplugged, back, unplugged again",
         {{0s, "A"}, {9s, std::nullopt}, {19s, "A"}, {29s, std::nullopt}},
         {{12s, {"A", none}}, {32s, {"A", none}}}},
        {"one look without a device is not an unplug", {{0s, "A"}, {9s, std::nullopt}, {11s, "A"}}, {}},
        {"A, B, C, back to A, then B",
         {{0s, "A"}, {5s, "B"}, {9s, "C"}, {13s, "A"}, {19s, "B"}},
         {{6s, {"A", "B"}}, {20s, {"A", "B"}}}},
        {"B then A at the next look re-arms at the look after",
         {{0s, "A"}, {5s, "B"}, {7s, "A"}, {9s, "B"}},
         {{6s, {"A", "B"}}}},
        {"a change after an unplug names the last device seen",
         {{0s, "A"}, {5s, std::nullopt}, {9s, "B"}},
         {{8s, {"A", none}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        // This is the microphone the recording opened. The steps change only the system's default,
        // which the watcher compares with it.
        set_mic_device_name("A");
        for (const auto& step : c.steps) {
            // The device name is copied into the scheduled step, and an empty one stands for a
            // system without an input device.
            clock.at(step.at, [this, device = step.device] {
                default_input = device ? std::optional<DefaultInputDevice>({*device, 48000}) : std::nullopt;
            });
        }
        end_at(40'500ms);

        watch_mic_device(watched(), world(), never_stopped.get_token());

        std::vector<std::pair<milliseconds, json>> got;
        for (const auto& r : reports) {
            ASSERT_EQ(r.kind, "mic-device-change") << r.fields;
            // Builds the same two-element JSON array as in the expected lists, so that the
            // comparison covers the times, both names and their order.
            got.emplace_back(r.at, json{r.fields["previous"], r.fields["current"]});
        }
        EXPECT_EQ(got, c.expected);
        // The recording ends at 40.5 s and the watcher notices at its next even second. Its
        // reports along the way did not end it.
        EXPECT_EQ(clock.elapsed(), 42s);
    }
}

TEST_F(RecordingWatchers, ANewDefaultMicrophoneOfAnotherRateIsAnUnrecoverableWarning) {
    struct Case {
        const char* name;
        std::uint32_t opened_rate;
        std::optional<std::uint32_t> new_rate;
        bool warned;
    };
    // A warning needs two known rates that differ. An opened rate of 0 means that no stream is
    // open, and a new device whose rate cannot be read gives nothing to compare.
    const Case cases[] = {
        {"another rate", 48000, 44100, true},
        {"the same rate", 48000, 48000, false},
        {"an unreadable rate", 48000, std::nullopt, false},
        {"no open stream", 0, 44100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        set_mic_device_name("A");
        set_mic_stream_sample_rate(c.opened_rate);
        default_input = DefaultInputDevice{"A", 48000};
        // A then B, back to A, then C: the rate is checked at every change,
        // reported or not.
        clock.at(5s, [&] { default_input = DefaultInputDevice{"B", c.new_rate}; });
        // C follows a change already reported, so the look of 10 s adds no second device report.
        // The rate is compared all the same, which gives the second warning.
        clock.at(9s, [&] { default_input = DefaultInputDevice{"C", c.new_rate}; });
        end_at(12'500ms);

        watch_mic_device(watched(), world(), never_stopped.get_token());

        EXPECT_EQ(times_of("mic-device-change"), (std::vector<milliseconds>{6s}));
        if (c.warned) {
            // In the warned case both looks find 44100 Hz against the 48000 Hz of the opened
            // stream, so the message checked below is the same twice.
            EXPECT_EQ(times_of("mic-error"), (std::vector<milliseconds>{6s, 10s}));
            for (const auto& r : reports) {
                if (r.kind != "mic-error") continue;
                EXPECT_EQ(r.fields,
                          (json{{"message",
                                 "Le nouveau périphérique audio a un sample rate différent (44100 Hz vs 48000 Hz "
                                 "initial). L'enregistrement en cours est dégradé — il est recommandé de "
                                 "l'arrêter et redémarrer."},
                                {"recoverable", false}}));
            }
        } else {
            EXPECT_TRUE(times_of("mic-error").empty());
        }
    }
}

TEST_F(RecordingWatchers, TheDeviceWatcherForgetsTheMicrophoneOnlyWhenNoLaterRecordingHasStarted) {
    // The name and rate are shared with whichever recording comes next. Clearing them after a
    // restart would wipe what that one has just set, so the watcher may do it only while its own
    // recording is still the latest.
    for (bool next_starts : {false, true}) {
        SCOPED_TRACE(next_starts ? "replaced" : "ended");
        clock = testing::FakeTaskClock(30min);
        flag->store(true);
        // Created before the end is scheduled, so it keeps the old number and can tell a restart
        // from a plain end.
        const WatchedRecording recording = watched();
        set_mic_device_name("A");
        set_mic_stream_sample_rate(48000);
        default_input = DefaultInputDevice{"A", 48000};
        end_at(7s, next_starts);
        ::testing::internal::CaptureStdout();
        watch_mic_device(recording, world(), never_stopped.get_token());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(clock.elapsed(), 8s);  // the next look
        EXPECT_NE(printed.find("[MIC-WATCHER] surveillance device='A' (poll 2s)\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("[MIC-WATCHER] Terminé\n"), std::string::npos) << printed;
        if (next_starts) {
            EXPECT_EQ(mic_device_name(), "A");  // the next recording's
            EXPECT_EQ(mic_stream_sample_rate(), 48000u);
        } else {
            EXPECT_EQ(mic_device_name(), std::nullopt);
            EXPECT_EQ(mic_stream_sample_rate(), 0u);
        }
        EXPECT_TRUE(reports.empty());
    }
}

// --- sck-audio-watchdog ---

class SystemAudioWatchdog : public RecordingWatchers {
protected:
    // The file grows by a block at each moment of `growth`.
    void grow_at(std::vector<milliseconds> growth) {
        // Each step rewrites the file 4,096 bytes longer than the last, with the running length
        // kept in the fixture. A test that starts over must put both the length and the file back.
        for (auto at : growth)
            clock.at(at, [this] {
                size += 4096;
                testing::write_file(file, std::string(size, 'x'));
            });
    }
    testing::ScratchFolder folder;
    // Depends on the scratch folder, which is declared first and therefore exists by the time this
    // path is built.
    fs::path file = folder.path() / "system-x.wav";
    std::size_t size = 44;
};

// Growth every second up to `until` (exclusive), from `from`.
std::vector<milliseconds> every_second(milliseconds from, milliseconds until) {
    // With a limit of 10.5 s and a start of 0 s, this gives eleven moments, the last at 10 s.
    std::vector<milliseconds> moments;
    for (auto at = from; at < until; at += 1s) moments.push_back(at);
    return moments;
}

TEST_F(SystemAudioWatchdog, AFileThatStopsGrowingIsAWarningAfterTwoLooksAndADeathAfterFive) {
    testing::write_file(file, std::string(size, 'x'));
    grow_at(every_second(0s, 10'500ms));  // last growth at 10 s, seen at the look of 10 s
    // These figures and the level below have to come back unchanged in the death report. A level
    // above zero does not hold the report back, since the file's growth is what decides.
    add_loopback_buffers(480);
    add_loopback_bytes(960'000);
    set_system_level(0.25f);
    end_at(30'500ms);
    ::testing::internal::CaptureStdout();
    watch_system_audio(watched(file), world(), never_stopped.get_token());
    const std::string printed = ::testing::internal::GetCapturedStdout();

    ASSERT_EQ(reports.size(), 2u);
    // The looks come every two seconds. Those of 12 s and 14 s are the first two without growth,
    // which gives the warning; 20 s is the fifth, and 5 × 2 s are the ten stagnant seconds
    // reported.
    EXPECT_EQ(reports[0].at, 14s);
    EXPECT_EQ(reports[0].fields, (json{{"message", kSystemAudioStalledText}, {"recoverable", true}}));
    EXPECT_EQ(reports[1].at, 20s);
    EXPECT_EQ(reports[1].kind, "system-audio-died");
    // The capture's real counters: a track that worked, then stalled.
    EXPECT_EQ(reports[1].fields, (json{{"stagnant_seconds", 10},
                                       {"last_size_bytes", size},
                                       {"audio_level", 0.25f},
                                       {"buffers_received", 480},
                                       {"bytes_written", 960'000}}));
    // The watcher outlives the death it reported and leaves at the first look after the
    // recording's end at 30.5 s.
    EXPECT_EQ(clock.elapsed(), 32s);
    EXPECT_NE(printed.find("[SYSTEM-AUDIO-WATCHDOG] Terminé\n"), std::string::npos) << printed;
}

TEST_F(SystemAudioWatchdog, WithoutAMicrophoneNeitherReportPromisesOne) {
    // The file keeps its first length in both rounds, so each gives one warning and one death.
    // Only the wording of the warning and the flag passed with the death may differ.
    for (const bool microphone : {true, false}) {
        SCOPED_TRACE(microphone ? "with the microphone" : "system audio only");
        reports.clear();
        died_with_microphone.clear();
        clock = testing::FakeTaskClock(30min);
        flag->store(true);
        size = 44;
        testing::write_file(file, std::string(size, 'x'));
        end_at(20'500ms);
        watch_system_audio(watched(file, microphone), world(), never_stopped.get_token());
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].fields["message"], microphone ? kSystemAudioStalledText : kSystemOnlyAudioStalledText);
        EXPECT_EQ(died_with_microphone, std::vector<bool>{microphone});
    }
    // A recording without a microphone must not be told that its microphone goes on, so the word
    // may not appear in its text.
    EXPECT_EQ(std::string(kSystemOnlyAudioStalledText).find("micro"), std::string::npos);
}

TEST_F(SystemAudioWatchdog, GrowthInBetweenReArmsBothReports) {
    testing::write_file(file, std::string(size, 'x'));
    auto growth = every_second(0s, 10'500ms);
    growth.push_back(15s);  // seen at 16 s, after the warning of 14 s, before the death
    auto later = every_second(30s, 40'500ms);
    growth.insert(growth.end(), later.begin(), later.end());
    grow_at(growth);
    end_at(60'500ms);
    watch_system_audio(watched(file), world(), never_stopped.get_token());

    // The growth seen at 16 s cancels the first count before its fifth look, so there is no death
    // at 20 s but a second warning. From 16 s, the second look is 20 s and the fifth 26 s; from
    // the last growth at 40 s, they are 44 s and 50 s.
    EXPECT_EQ(times_of("mic-error"), (std::vector<milliseconds>{14s, 20s, 44s}));
    EXPECT_EQ(times_of("system-audio-died"), (std::vector<milliseconds>{26s, 50s}));
}

TEST_F(SystemAudioWatchdog, AFileHeldUpOrRefusedByTheDiskIsNotLostSystemAudio) {
    struct Case {
        const char* name;
        std::vector<std::pair<milliseconds, milliseconds>> waiting;  // a capture's write waits meanwhile
        std::optional<milliseconds> write_failed_at;
    };
    const Case cases[] = {
        // The file stops growing at 10 s; the writes wait from 9.8 s to 25 s.
        {"a stalled disk", {{9'800ms, 25s}}, std::nullopt},
        // The file stops growing at 10 s: its writes fail from then on.
        {"a full disk", {}, 10'200ms},
    };
    // In both cases the file stands still long enough for a death at 20 s, were the disk not to
    // blame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        size = 44;
        testing::write_file(file, std::string(size, 'x'));
        auto growth = every_second(0s, 10'500ms);
        if (!c.write_failed_at) {
            // The writes that waited land at once when the disk is back.
            auto after = every_second(25s, 30'500ms);
            growth.insert(growth.end(), after.begin(), after.end());
        }
        grow_at(growth);
        // Assigned in each round, even when empty, because start_case() keeps the stretches of the
        // round before.
        waiting_writes = c.waiting;
        // One failed write, noted between two looks, is enough to keep the watcher quiet until the
        // end of the recording.
        if (c.write_failed_at) clock.at(*c.write_failed_at, [] { (void)add_disk_write_error(); });
        end_at(30'500ms);
        watch_system_audio(watched(file), world(), never_stopped.get_token());
        EXPECT_TRUE(reports.empty()) << "the disk's own warnings tell the user; first: " << reports.front().fields;
    }
}

TEST_F(SystemAudioWatchdog, AFileNeverSeenOrWithoutAPathCountsAsItShould) {
    // Never there: 0 bytes at every look, and nothing ever received.
    end_at(20'500ms);
    watch_system_audio(watched(file), world(), never_stopped.get_token());
    // The times fit a count that starts after the look of 4 s: 6 s and 8 s make two looks without
    // growth, and 14 s is the fifth.
    EXPECT_EQ(times_of("mic-error"), (std::vector<milliseconds>{8s}));
    ASSERT_EQ(times_of("system-audio-died"), (std::vector<milliseconds>{14s}));
    EXPECT_EQ(reports[1].fields["buffers_received"], 0);
    EXPECT_EQ(reports[1].fields["bytes_written"], 0);
    EXPECT_EQ(reports[1].fields["last_size_bytes"], 0);

    // No system-audio file in this recording: nothing to look at.
    reports.clear();
    clock = testing::FakeTaskClock(30min);
    flag->store(true);
    end_at(20'500ms);
    watch_system_audio(watched(std::nullopt), world(), never_stopped.get_token());
    EXPECT_TRUE(reports.empty());
    // Having no file to look at does not make the watcher leave early. It stays until the
    // recording ends and returns at its next look.
    EXPECT_EQ(clock.elapsed(), 22s);
}

TEST_F(SystemAudioWatchdog, EndsWithItsOwnRecordingEvenWhenTheNextHasStarted) {
    testing::write_file(file, std::string(size, 'x'));
    // The next recording raises the flag again at once, so a watcher that went by the flag alone
    // would carry on past 6 s.
    end_at(5s, true);
    watch_system_audio(watched(file), world(), never_stopped.get_token());
    EXPECT_EQ(clock.elapsed(), 6s);
    EXPECT_TRUE(reports.empty());
}

// --- disk-watcher ---

TEST_F(RecordingWatchers, AStalledDiskIsToldOnceWhileItLastsAndEachStallOnItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::pair<milliseconds, milliseconds>> waiting;
        std::vector<milliseconds> expected;
        std::vector<std::uint64_t> figures;  // the ms missing each warning names
    };
    // A warning needs a wait of 2 s at the moment of a look. The wait from 2.5 s to 4.4 s has
    // lasted only 1.5 s at the look of 4 s. The one from 1.5 s has reached 2.5 s by then, and is
    // told. The one from 12 s is exactly 2 s old at 14 s, which is enough.
    const Case cases[] = {
        {"no write waits long", {{2'500ms, 4'400ms}, {6'000ms, 7'900ms}}, {}, {}},
        // Looks every second: the first with 2 s of waiting tells it, the later ones keep quiet.
        {"a 15 s stall", {{1'500ms, 16'500ms}}, {4s}, {2'500}},
        {"two stalls with the disk back in between", {{1'500ms, 6'500ms}, {12'000ms, 20s}}, {4s, 14s}, {2'500, 2'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        waiting_writes = c.waiting;
        end_at(25'500ms);
        watch_disk(watched(), world(), never_stopped.get_token());
        EXPECT_EQ(times_of("mic-error"), c.expected);
        std::vector<json> expected_fields;
        // The figure in the text is how long the write had waited when the warning was given, not
        // how long the stall lasted in the end.
        for (auto figure : c.figures)
            expected_fields.push_back({{"message", slow_write_text(figure)}, {"recoverable", true}});
        std::vector<json> fields;
        for (const auto& r : reports) fields.push_back(r.fields);
        EXPECT_EQ(fields, expected_fields);
        EXPECT_EQ(clock.elapsed(), 26s);
    }
}

TEST_F(RecordingWatchers, TheLossesACaptureFindsAfterAToldStallAreNotToldAgain) {
    // The watcher tells this stall at 4 s and records it in the DiskStalls object that it shares
    // with the captures.
    waiting_writes = {{1'500ms, 16'500ms}};
    // The capture threads find their losses when the writes return; one
    // comes back well after the other.
    std::vector<bool> told_by_captures;
    // Each step asks whether a loss found at that moment still has to be told. The moment is
    // captured by value because the loop variable is gone by the time the step runs.
    for (auto at : {16'600ms, 18'000ms})
        clock.at(at, [&, at] { told_by_captures.push_back(stalls->note(clock.now())); });
    // A later loss with no stall told before it is a stall of its own.
    clock.at(30s, [&] { told_by_captures.push_back(stalls->note(clock.now())); });
    end_at(35'500ms);
    watch_disk(watched(), world(), never_stopped.get_token());
    EXPECT_EQ(times_of("mic-error"), (std::vector<milliseconds>{4s}));
    // At 16.6 s and 18 s the answer is no, as the losses belong to the stall told at 4 s. By 30 s
    // that stall is long over, so the loss counts as new.
    EXPECT_EQ(told_by_captures, (std::vector<bool>{false, false, true}));
}

// --- end-of-meeting-watcher ---

TEST_F(RecordingWatchers, SixQuietLooksSuggestTheMeetingIsOverOncePerSilence) {
    struct Case {
        const char* name;
        float mic;
        float system;
        bool in_call;
        std::vector<milliseconds> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a look every 10 s, the suggestion at 110 s fits six quiet looks from 60 s to 110 s,
    // reported as 60 silent seconds. Both levels must be below 0.008, as a level of exactly that
    // is sound. A level that is not a number leaves the decision to the other one.
    const Case cases[] = {
        {"silence on both", 0.0f, 0.0f, false, {110s}},
        {"just below the threshold", 0.00799f, 0.0f, false, {110s}},
        {"exactly the threshold is sound", 0.0f, 0.008f, false, {}},
        {"sound on the system audio", 0.0f, 0.3f, false, {}},
        {"a meeting application in a call", 0.0f, 0.0f, true, {}},
        {"a level that is not a number gives way", nan, 0.0f, false, {110s}},
    };
    // Stands for a meeting application that is in a call at every look, which holds the suggestion
    // back however long the silence lasts.
    class InCall final : public MeetingAppDetector {
    public:
        std::optional<std::string> detect_meeting_app() override { return "Visio"; }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        set_mic_level(c.mic);
        set_system_level(c.system);
        // Chosen before world() is called below, which takes its own copy of the pointer.
        meetings = c.in_call ? std::shared_ptr<MeetingAppDetector>(std::make_shared<InCall>())
                             : no_meeting_app_detector();
        end_at(300'500ms);
        watch_meeting_end(watched(), world(), never_stopped.get_token());
        EXPECT_EQ(times_of("meeting-end"), c.expected);
        if (!c.expected.empty()) EXPECT_EQ(reports[0].fields["silent_seconds"], 60);
        // The watcher goes on after its suggestion, without repeating it in the same silence,
        // until the look that follows the end at 300.5 s.
        EXPECT_EQ(clock.elapsed(), 310s);
    }
}

TEST_F(RecordingWatchers, SoundBetweenTwoSilencesReArmsTheSuggestion) {
    clock.at(145s, [] { set_mic_level(0.2f); });  // heard at 150 s
    clock.at(155s, [] { set_mic_level(0.0f); });  // quiet again from 160 s
    end_at(300'500ms);
    watch_meeting_end(watched(), world(), never_stopped.get_token());
    // The sound heard at 150 s starts the count again, and the looks from 160 s to 210 s are the
    // six quiet ones of the second silence.
    EXPECT_EQ(times_of("meeting-end"), (std::vector<milliseconds>{110s, 210s}));
}

TEST_F(RecordingWatchers, ADismissalQuietsTheSuggestionFor299999MsNotFor300000) {
    // Looks come every 10 s; the look of 400 s is 299,999 ms or 300,000 ms
    // after the dismissal.
    struct Case {
        std::int64_t dismissed_at;  // ms of the recording
        milliseconds suggestion;
    };
    // A look during the cooldown does not count as quiet. Dismissed at 100,001 ms, the look of 400
    // s is 1 ms too early, so the six run from 410 s to 460 s. Dismissed at 100,000 ms, it counts
    // as the first and the sixth is 450 s.
    for (const Case c : {Case{100'001, 460s}, Case{100'000, 450s}}) {
        SCOPED_TRACE(c.dismissed_at);
        start_case();
        // The dismissal is given in the same wall time as utc_now_ms, so the two can be
        // subtracted. It comes before 110 s, when the first suggestion would be due.
        clock.at(milliseconds(c.dismissed_at), [c] { dismiss_end_of_meeting_suggestion(kEpochMs + c.dismissed_at); });
        end_at(500'500ms);
        ::testing::internal::CaptureStdout();
        watch_meeting_end(watched(), world(), never_stopped.get_token());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(times_of("meeting-end"), (std::vector<milliseconds>{c.suggestion}));
        // The watcher's end forgets the dismissal.
        EXPECT_EQ(end_of_meeting_dismissed_at_ms(), 0);
        EXPECT_NE(printed.find("[END-OF-MEETING-WATCHER] Terminé\n"), std::string::npos) << printed;
    }
}

TEST_F(RecordingWatchers, TheEndOfMeetingWatcherGoesByItsOwnClockWhenItHasOne) {
    // The others' clock has no time at all: a watcher on it would end at once.
    testing::FakeTaskClock no_time(0ms);
    // A copy of its own, so that the clocks and the callback can be exchanged without touching the
    // fixture.
    WatcherWorld w = world();
    w.clock = &no_time;
    w.meeting_end_clock = std::make_shared<app::SpedUpTaskClock>(1000);
    std::vector<json> suggested;
    // Replaces the fixture's callback and lowers the flag as well. The clock used here is not the
    // scripted one, so no scheduled step could end the recording.
    w.reports.meeting_end_suspected = [&](std::uint32_t silent, float level) {
        suggested.push_back({{"silent_seconds", silent}, {"last_audio_level", level}});
        flag->store(false);
    };
    const auto started = std::chrono::steady_clock::now();
    watch_meeting_end(watched(), w, never_stopped.get_token());
    EXPECT_EQ(suggested, (std::vector<json>{{{"silent_seconds", 60}, {"last_audio_level", 0.0}}}));
    // 110 s of its time, at a thousand times the speed.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 110ms);
}

TEST_F(RecordingWatchers, ADismissalSaysSoOnTheStandardError) {
    ::testing::internal::CaptureStderr();
    dismiss_end_of_meeting_suggestion(kEpochMs);
    // The five minutes announced are the 300,000 ms that the watcher keeps quiet after a
    // dismissal.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[END-OF-MEETING] dismiss user → cooldown 5min\n");
    EXPECT_EQ(end_of_meeting_dismissed_at_ms(), kEpochMs);
}

// --- every watcher ---

TEST_F(RecordingWatchers, EveryWatcherEndsWithinOnePeriodOfItsRecordingsEnd) {
    using Body = void (*)(const WatchedRecording&, const WatcherWorld&, std::stop_token);
    struct Case {
        const char* name;
        // One pointer type fits the five watchers, so they must keep the same parameters to be
        // listed in a single table.
        Body body;
        milliseconds end;
        milliseconds returns;
    };
    // Each return is the first look after the end: from 100.1 s that is 102 s, 110 s or 101 s for
    // periods of two, ten and one seconds. The silent-microphone watcher gets an earlier end,
    // because its alert at 59 s would otherwise make it return first.
    const Case cases[] = {
        {"sck-audio-watchdog", watch_system_audio, 100'100ms, 102s},
        {"mic-device-watcher", watch_mic_device, 100'100ms, 102s},
        {"end-of-meeting-watcher", watch_meeting_end, 100'100ms, 110s},
        {"silent-mic-watcher", watch_mic_silence, 45'100ms, 46s},
        {"disk-watcher", watch_disk, 100'100ms, 101s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        set_mic_device_name("A");
        // Below the 0.001 that counts as sound from the microphone, so that its watcher is still
        // looking when the recording ends.
        set_mic_level(0.0005f);
        set_system_level(0.5f);
        default_input = DefaultInputDevice{"A", 48000};
        end_at(c.end);
        c.body(watched(), world(), never_stopped.get_token());
        EXPECT_EQ(clock.elapsed(), c.returns);
    }
}

TEST_F(RecordingWatchers, AStopRequestEndsEveryWatcherAtOnceAndSilently) {
    std::stop_source stop;
    // Requested before the watchers start and with the recording still running, so the stop alone
    // is what ends them.
    stop.request_stop();
    set_mic_device_name("A");
    ::testing::internal::CaptureStdout();
    for (auto body : {watch_system_audio, watch_mic_device, watch_meeting_end, watch_mic_silence, watch_disk})
        body(watched(), world(), stop.get_token());
    // A stop skips the closing lines that the watchers print when a recording ends.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(clock.elapsed(), 0ms);
    // The device watcher leaves the microphone's name in place here, whereas it clears it when the
    // recording ends with no other following.
    EXPECT_EQ(mic_device_name(), "A");
}

}  // namespace
}  // namespace vantrel::recording
