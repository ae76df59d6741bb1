// The meeting-detection loop at its real rhythm, through the real harness,
// in a private desktop session (tests/support/with-desktop-session) with
// openbox as its window manager; run by CTest, one test a session.
//
// Preferences set a cool-down of 0, so offers are only held apart by the
// 15 s floor.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/audio_fixture.h"
#include "support/fake_meeting_app.h"
#include "support/harness_process.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Asks the X server directly instead of watching the openbox process: a window manager that
// follows the EWMH convention puts its check window's id on the root window. Each call opens and
// closes its own connection, so it can be polled while openbox is still starting.
bool window_manager_runs() {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    bool runs = false;
    // xcb_connect reports failure through the connection's error state, not a null pointer. Even a
    // failed connection has to be released, so the disconnect sits outside this block.
    if (xcb_connection_has_error(x) == 0) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // The 1 means "only if it exists": until some client has interned the name the reply is
        // XCB_ATOM_NONE, and asking does not create it. The length leaves out the terminator, so
        // 24 of the array's 25 bytes are sent.
        auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* reply = xcb_get_property_reply(x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                                                 nullptr);
            // The request asked for one 32-bit unit, so a set property yields 4 bytes and an
            // absent one yields 0.
            runs = reply && xcb_get_property_value_length(reply) == 4;
            std::free(reply);
        }
        std::free(atom);
    }
    xcb_disconnect(x);
    return runs;
}

// openbox for the whole run.
class Openbox final : public ::testing::Environment {
public:
    void SetUp() override {
        // The child leaves through _exit if exec fails, so it never runs on into the test
        // program's code or its exit handlers. The parent sees such a failure only as the wait
        // below running out.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = Clock::now() + 10s;
        while (!window_manager_runs() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
        // The loop ends on success or on the deadline, so the question is asked once more. A fatal
        // failure here keeps googletest from running the test.
        ASSERT_TRUE(window_manager_runs()) << "openbox did not start";
    }
    void TearDown() override {
        // With pid_ at -1, after a failed fork or none at all, kill would signal every process
        // this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

class DetectionUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        started_ = Clock::now();
        if (!x_display_available()) GTEST_FAIL() << "run inside tests/support/with-desktop-session";
    }

    // Points the harness at mirror_ for its process list, so a test makes an app appear or vanish
    // by adding or removing its pid while the app itself keeps running.
    std::unique_ptr<HarnessProcess> start_harness(const json& preferences) {
        auto harness = std::make_unique<HarnessProcess>(
            std::map<std::string, std::optional<std::string>>{{"VANTREL_HARNESS_PROC_ROOT", mirror_.path().string()}});
        // Restarted once the process object exists, so its construction does not count towards the
        // times below, but the preferences call does.
        started_ = Clock::now();
        EXPECT_EQ(harness->call("set_desktop_preferences", {{"preferences", preferences}}), (json{{"ok", nullptr}}));
        return harness;
    }

    struct Event {
        std::string name;
        json payload;
        Clock::duration at;  // since the harness started
    };
    // The meeting events that arrive before `until` (since the harness started).
    std::vector<Event> meeting_events(HarnessProcess& harness, Clock::duration until, std::size_t stop_after = 1) {
        // `until` is a point on the started_ time line, not a waiting time. An empty result
        // therefore means silence up to that point, and tests use the call both to wait and to
        // check. Lines that are not meeting events are read and dropped.
        std::vector<Event> events;
        while (events.size() < stop_after) {
            // Worked out anew on each pass, so unrelated lines cannot stretch the wait: with
            // `until` at 20 s and a line at 7 s, 13 s remain.
            const auto left = started_ + until - Clock::now();
            if (left <= 0s) break;
            // The cast cuts off fractions of a millisecond; the extra 1 ms keeps the last wait
            // from becoming zero and the loop from spinning.
            auto line = harness.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(left) + 1ms);
            if (!line) continue;
            if (!line->contains("event")) continue;
            const std::string name = (*line)["event"];
            if (name.starts_with("meeting-")) events.push_back({name, (*line)["payload"], Clock::now() - started_});
        }
        return events;
    }

    ProcMirror mirror_;
    Clock::time_point started_;
};

TEST_F(DetectionUnderOpenbox, OneOfferForAStayingCallAndASecondAfterThreeEmptyScansAndTheFloor) {
    FakeMeetingApp zoom("zoom", FakeAppCall{.udp = 1});
    ASSERT_TRUE(zoom.ready());
    mirror_.add(zoom.pid());
    auto harness = start_harness({{"notification_cooldown_secs", 0}});

    // The first scan is 7 s after the start; the bound is against a loop
    // that never scans (a sanitizer build's start on a busy machine takes
    // seconds of its own).
    auto first = meeting_events(*harness, 20s);
    ASSERT_EQ(first.size(), 1u) << "no offer within 20 s";
    EXPECT_EQ(first[0].name, "meeting-detected");
    EXPECT_EQ(first[0].payload, "Zoom");
    // Still in the call: no repeat.
    EXPECT_TRUE(meeting_events(*harness, first[0].at + 5s).empty());
    // Gone for several scans, back once the 15 s since the offer have passed.
    mirror_.remove(zoom.pid());
    // The app has been absent since about 5 s after the offer, so this wait gives roughly 10.5 s
    // of empty scans and ends half a second past the floor.
    EXPECT_TRUE(meeting_events(*harness, first[0].at + 15500ms).empty());
    mirror_.add(zoom.pid());
    auto second = meeting_events(*harness, first[0].at + 20s);
    ASSERT_EQ(second.size(), 1u) << "no second offer";
    EXPECT_EQ(second[0].name, "meeting-detected");
    EXPECT_EQ(second[0].payload, "Zoom");
    EXPECT_GE(second[0].at - first[0].at, 15s);
    EXPECT_TRUE(meeting_events(*harness, second[0].at + 3s).empty());
    EXPECT_EQ(harness->finish(), 0);
}

TEST_F(DetectionUnderOpenbox, NothingWhileRecordingThenAutoRecord) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    FakeMeetingApp zoom("zoom", FakeAppCall{.udp = 2});
    ASSERT_TRUE(zoom.ready());
    mirror_.add(zoom.pid());
    auto harness = start_harness({{"notification_cooldown_secs", 0}, {"auto_record_apps", {{"zoom", "always"}}}});
    auto started = harness->call("start_record", {{"mode", "mic"}});
    ASSERT_TRUE(started.contains("ok")) << started;

    EXPECT_TRUE(meeting_events(*harness, 10s).empty()) << "an offer during a recording";
    ASSERT_TRUE(harness->call("cancel_record").contains("ok"));
    // Taken on the same time line as `until`: a cancel finished at 10.2 s gives the loop until
    // 14.7 s to report the call.
    const auto cancelled = Clock::now() - started_;
    auto events = meeting_events(*harness, cancelled + 4500ms);
    ASSERT_EQ(events.size(), 1u) << "no auto-record after the recording";
    EXPECT_EQ(events[0].name, "meeting-auto-record");
    EXPECT_EQ(events[0].payload, "Zoom");
    EXPECT_EQ(harness->finish(), 0);
}

TEST_F(DetectionUnderOpenbox, QuietHoursWithAnHourMissingSilenceEverything) {
    FakeMeetingApp zoom("zoom", FakeAppCall{.udp = 1});
    ASSERT_TRUE(zoom.ready());
    mirror_.add(zoom.pid());
    auto harness = start_harness({{"notification_cooldown_secs", 0}, {"dnd_enabled", true}, {"dnd_start_hour", 22}});
    EXPECT_TRUE(meeting_events(*harness, 10s).empty());
    // This set leaves out the quiet-hours keys. The offer expected afterwards relies on it
    // replacing the earlier preferences rather than being merged into them.
    ASSERT_EQ(harness->call("set_desktop_preferences", {{"preferences", {{"notification_cooldown_secs", 0}}}}),
              (json{{"ok", nullptr}}));
    const auto lifted = Clock::now() - started_;
    auto events = meeting_events(*harness, lifted + 4500ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "meeting-detected");
    EXPECT_EQ(harness->finish(), 0);
}

TEST_F(DetectionUnderOpenbox, ABrowserWindowListedByTheWindowManagerNamesTheMeeting) {
    FakeMeetingApp chrome("chrome", FakeAppCall{.udp = 3, .title = "Point hebdo - Google Meet"});
    ASSERT_TRUE(chrome.ready());
    mirror_.add(chrome.pid());
    // Built without start_harness because this test asks for the call state once and waits for no
    // events, so it needs neither preferences nor the time line.
    HarnessProcess harness(
        std::map<std::string, std::optional<std::string>>{{"VANTREL_HARNESS_PROC_ROOT", mirror_.path().string()}});
    EXPECT_EQ(harness.call("get_active_call_state"),
              (json{{"ok", {{"app_name", "Google Meet"}, {"is_call_active", true}, {"source", "browser_url"}}}}));
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vantrel::testing::Openbox);
    return RUN_ALL_TESTS();
}
