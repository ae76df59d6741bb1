// The recording's reports, their channels and the bridges that turn them
// into the page's events and native notifications.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <regex>
#include <thread>

#include "app/event_sink.h"
#include "recording/recording_events.h"
#include "support/audio_fixture.h"

namespace {

using namespace vantrel;
using namespace vantrel::recording;
using vantrel::testing::RecordedEvents;
using namespace std::chrono_literals;

// Seconds between an RFC 3339 UTC time stamp and now.
double seconds_from_now(const std::string& stamp) {
    // Zeroed first because strptime fills in just the fields it parses. The format ends at the
    // seconds, so the fraction and the Z are not read.
    std::tm tm{};
    // An unreadable stamp gives a huge distance, which fails the caller's limit of 5 s.
    if (strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr) return 1e9;
    // Unlike mktime, timegm takes the fields as UTC, so the result does not depend on the
    // machine's time zone.
    return std::difftime(std::time(nullptr), timegm(&tm));
}

TEST(RecordingEvents, EachReportReachesThePageAsItsEvent) {
    auto& events = RecordedEvents::install();
    report_mic_error("Votre micro semble muet", true);
    // Never started follows from the two zero counters at the end, not from the file size, which
    // is 4096 here.
    report_system_audio_died(10, 4096, 0.5f, 0, 0);
    report_mic_device_change("Micro A", kNoInputDeviceText);
    // The level is a float, yet the page must get 0.004. Widened directly to a double it would
    // print as 0.004000000189989805 and fail the text comparison below.
    report_meeting_end_suspected(60, 0.004f);

    struct Expected {
        const char* event;
        nlohmann::ordered_json payload;  // without the time stamp, in the record's order
    };
    const Expected expected[] = {
        {"mic-device-error", {{"message", "Votre micro semble muet"}, {"recoverable", true}}},
        {"system-audio-died",
         {{"stagnant_seconds", 10},
          {"last_size_bytes", 4096},
          {"audio_level", 0.5},
          {"buffers_received", 0},
          {"bytes_written", 0},
          {"never_started", true}}},
        {"mic-device-changed", {{"previous", "Micro A"}, {"current", "(aucun périphérique disponible)"}}},
        {"meeting-end-suspected", {{"silent_seconds", 60}, {"last_audio_level", 0.004}}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.event);
        // Reports travel through a channel and a bridge, so an event may arrive some time after
        // its report call has returned.
        ASSERT_TRUE(events.wait_for(e.event, 1));
        auto got = events.events(e.event);
        ASSERT_EQ(got.size(), 1u);
        auto payload = got[0].payload;
        ASSERT_TRUE(payload.contains("timestamp"));
        const std::string stamp = payload["timestamp"];
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"))) << stamp;
        EXPECT_LT(std::abs(seconds_from_now(stamp)), 5.0) << stamp;
        // The ordered JSON type keeps insertion order, so the last element is the last key
        // written.
        EXPECT_EQ(std::prev(payload.end()).key(), "timestamp");
        payload.erase("timestamp");
        // Compared as text, so the order of the keys and the spelling of the numbers count, not
        // just the values.
        EXPECT_EQ(payload.dump(), e.payload.dump());
    }
}

TEST(RecordingEvents, OnlyDeviceChangesAndSystemAudioDeathsNotify) {
    auto& events = RecordedEvents::install();
    report_mic_error("x", false);
    report_meeting_end_suspected(60, 0.0f);
    report_system_audio_died(10, 0, 0.0f, 0, 0);
    // Buffers received or bytes written: one counter above zero is enough to make this a stop
    // instead of a failure to start, as this report and the next show.
    report_system_audio_died(10, 0, 0.0f, 3, 0);
    report_system_audio_died(10, 0, 0.0f, 0, 512);
    // A recording of the system audio alone.
    report_system_audio_died(10, 0, 0.0f, 0, 0, false);
    report_system_audio_died(10, 0, 0.0f, 3, 0, false);
    report_mic_device_change("Micro A", "Micro B");
    ASSERT_TRUE(events.wait_for("system-audio-died", 5));
    ASSERT_TRUE(events.wait_for("mic-device-changed", 1));
    ASSERT_TRUE(events.wait_for("mic-device-error", 1));
    ASSERT_TRUE(events.wait_for("meeting-end-suspected", 1));

    auto died = events.events("system-audio-died");
    ASSERT_EQ(died.size(), 5u);
    EXPECT_EQ(died[0].payload["never_started"], true);
    EXPECT_EQ(died[1].payload["never_started"], false);
    EXPECT_EQ(died[2].payload["never_started"], false);
    // Whether a microphone records is the notice's affair, not the payload's.
    auto alone = died[3].payload, with_microphone = died[0].payload;
    // The stamps are taken per report and may differ, so they are removed before the comparison.
    alone.erase("timestamp");
    with_microphone.erase("timestamp");
    EXPECT_EQ(alone.dump(), with_microphone.dump());

    // Five system audio deaths and one device change make six; the microphone error and the
    // suspected meeting end add none.
    ASSERT_TRUE(events.wait_for_notifications(6));
    auto notifications = events.notifications();
    ASSERT_EQ(notifications.size(), 6u);
    // The system audio is the default output's monitor: no permission to
    // point to, and a microphone only when the recording has one.
    const std::string never =
        "L'audio système n'a jamais démarré. Vérifie la sortie son choisie dans les "
        "paramètres Son. Le micro continue d'enregistrer.";
    const std::string stopped = "L'audio système s'est arrêté en cours de session. Le micro continue d'enregistrer.";
    const std::string never_alone =
        "L'audio système n'a jamais démarré. Vérifie la sortie son choisie dans les "
        "paramètres Son.";
    const std::string stopped_alone = "L'audio système s'est arrêté en cours de session.";
    // Sorted by title, because the order is only compared within one kind of report, not between
    // the two.
    std::vector<std::string> died_bodies, changed_bodies;
    for (const auto& n : notifications) {
        if (n.title == "Vantrel — Audio système") died_bodies.push_back(n.body);
        if (n.title == "Vantrel — Micro changé") changed_bodies.push_back(n.body);
    }
    // The bodies follow the order of the reports: no data at all, some buffers, some bytes, then
    // the two without a microphone, whose text drops the last sentence.
    EXPECT_EQ(died_bodies, (std::vector<std::string>{never, stopped, stopped, never_alone, stopped_alone}));
    EXPECT_EQ(changed_bodies,
              (std::vector<std::string>{"Le micro système par défaut est passé de « Micro A » à « Micro B ». "
                                        "L'enregistrement continue sur le micro initial — pause si tu veux changer."}));
}

// JSON has no way to write NaN, so the level has to become null while the other fields still go
// through.
TEST(RecordingEvents, LevelsThatAreNotNumbersReachThePageAsNull) {
    auto& events = RecordedEvents::install();
    report_system_audio_died(2, 0, std::nanf(""), 1, 1);
    report_meeting_end_suspected(60, std::nanf(""));
    ASSERT_TRUE(events.wait_for("system-audio-died", 1));
    ASSERT_TRUE(events.wait_for("meeting-end-suspected", 1));
    // Checks the stored value itself. Comparing printed text would not be enough, since the JSON
    // library prints a stored NaN as null too.
    EXPECT_TRUE(events.events("system-audio-died")[0].payload["audio_level"].is_null());
    EXPECT_TRUE(events.events("meeting-end-suspected")[0].payload["last_audio_level"].is_null());
}

// Converts the records directly with a fixed stamp, so the full text can be compared. The levels
// 0.25 and 0.5 are exact in binary and bring no rounding into it.
TEST(RecordingEvents, PayloadKeysKeepTheirOrder) {
    EXPECT_EQ(to_json(MicErrorEvent{"m", false, "t"}).dump(), R"({"message":"m","recoverable":false,"timestamp":"t"})");
    EXPECT_EQ(to_json(RecordingHealth{1, 2, 0.25f, 3, 4, false, "t"}).dump(),
              R"({"stagnant_seconds":1,"last_size_bytes":2,"audio_level":0.25,"buffers_received":3,)"
              R"("bytes_written":4,"never_started":false,"timestamp":"t"})");
    EXPECT_EQ(to_json(MicDeviceChange{"a", "b", "t"}).dump(), R"({"previous":"a","current":"b","timestamp":"t"})");
    EXPECT_EQ(to_json(MeetingEndSuspected{60, 0.5f, "t"}).dump(),
              R"({"silent_seconds":60,"last_audio_level":0.5,"timestamp":"t"})");
}

TEST(RecordingEvents, ReportsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    auto& events = RecordedEvents::install();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each message carries its thread and its place in that thread's sequence, such as
            // 2:17 for the eighteenth report of thread 2.
            for (int i = 0; i < kEach; ++i) report_mic_error(std::to_string(t) + ":" + std::to_string(i), true);
        });
    for (auto& thread : threads) thread.join();
    // Waits for all 800 reports, 4 threads with 200 each, before looking at their order.
    ASSERT_TRUE(events.wait_for("mic-device-error", kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& event : events.events("mic-device-error")) {
        const std::string message = event.payload["message"];
        const int t = std::stoi(message.substr(0, message.find(':')));
        // Each thread's numbers must come as 0, 1, 2 and so on, so a lost, doubled or swapped
        // report breaks the count. How the threads interleave is left open.
        EXPECT_EQ(std::stoi(message.substr(message.find(':') + 1)), next[t]++);
    }
}

// Reports before start-up are dropped; a second registration ends the first bridge.
TEST(RecordingEvents, SlotsDropReportsUntilRegisteredAndAReplacedSenderClosesItsChannel) {
    // The sender slots belong to the whole process, so an earlier test may have filled them. The
    // unregistered state exists for certain only in a new process.
    VANTREL_RUN_IN_FRESH_PROCESS({});
    std::vector<std::string> seen;
    std::mutex seen_mutex;
    // The bridge threads call emit while the test reads the list, hence the mutex. The sink holds
    // plain pointers to locals of this test, so it has to be uninstalled before they go.
    struct Sink final : EventSink {
        std::vector<std::string>* seen;
        std::mutex* mutex;
        void emit(std::string_view, const nlohmann::ordered_json& payload) override {
            std::lock_guard lock(*mutex);
            seen->push_back(payload["message"]);
        }
    };
    auto sink = std::make_shared<Sink>();
    sink->seen = &seen;
    sink->mutex = &seen_mutex;
    install_event_sink(sink);

    // Dropped, not kept for later: it must not turn up once a sender is registered.
    report_mic_error("avant", true);  // no sender yet

    auto [first_sender, first_receiver] = EventChannel<MicErrorEvent>::make();
    register_mic_error_sender(std::move(first_sender));
    // The empty stop token can never ask for a stop, so this bridge ends only when its channel
    // closes.
    std::thread first_bridge([r = std::move(first_receiver)]() mutable { run_mic_error_bridge(std::move(r), {}); });
    report_mic_error("premier", true);

    auto [second_sender, second_receiver] = EventChannel<MicErrorEvent>::make();
    register_mic_error_sender(std::move(second_sender));
    // Would hang if replacing the sender left the old channel open. Joining here also puts the
    // first message in the list before the second bridge starts, and shows that a message already
    // queued survives the closing.
    first_bridge.join();  // its channel closed with the replaced sender

    std::stop_source stop;
    std::thread second_bridge([r = std::move(second_receiver), token = stop.get_token()]() mutable {
        run_mic_error_bridge(std::move(r), token);
    });
    report_mic_error("second", true);
    // Polls for at most 500 × 10 ms, about 5 s, and then goes on, so a missing message fails the
    // comparison below instead of hanging.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(seen_mutex);
            if (seen.size() >= 2) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // The second sender is still registered and its channel open, so this bridge has to be ended
    // through its token.
    stop.request_stop();
    second_bridge.join();
    // Read without the lock, which is fine once both bridge threads have been joined.
    EXPECT_EQ(seen, (std::vector<std::string>{"premier", "second"}));
    install_event_sink(nullptr);
}

}  // namespace
