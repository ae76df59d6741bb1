// Meeting detection and the notification rules through the real harness,
// with stand-in meeting applications. Each test shows the harness only its
// own processes (VANTREL_HARNESS_PROC_ROOT), so tests run side by side.

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_meeting_app.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// Builds the whole expected reply, so a field too many fails the comparison as much as a wrong
// value does.
json call_state(const std::string& app, bool active, const std::string& source) {
    return json{{"ok", {{"app_name", app}, {"is_call_active", active}, {"source", source}}}};
}

class MeetingDetectionHarnessTest : public ::testing::Test {
protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"VANTREL_HARNESS_PROC_ROOT", mirror_.path().string()}};
    }

    // As a fixture member it outlives the harness, which is local to the test body, so the folder
    // named in the environment stays in place while the harness runs.
    ProcMirror mirror_;
    LoopbackListener listener_;
};

TEST_F(MeetingDetectionHarnessTest, CallStatesOfStandInApplications) {
    VANTREL_REQUIRE_X_DISPLAY();
    HarnessProcess harness(env());
    // With an empty mirror both answers are null, so what the blocks below find comes from the
    // process each of them adds.
    EXPECT_EQ(harness.call("get_active_call_state"), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("get_active_video_app"), (json{{"ok", nullptr}}));

    {
        // One UDP socket is enough for Zoom to count as being in a call. Each block removes its
        // pid at the end, so the next starts from an empty mirror again.
        FakeMeetingApp zoom("zoom", FakeAppCall{.udp = 1});
        ASSERT_TRUE(zoom.ready());
        mirror_.add(zoom.pid());
        EXPECT_EQ(harness.call("get_active_call_state"), call_state("Zoom", true, "network"));
        EXPECT_EQ(harness.call("get_active_video_app"), (json{{"ok", "Zoom"}}));
        mirror_.remove(zoom.pid());
    }
    {
        // TCP connections alone, even three of them, do not make a call: the application is named,
        // but as inactive and with the source "process_only".
        FakeMeetingApp zoom("zoom", FakeAppCall{.tcp = 3, .tcp_port = listener_.port()});
        ASSERT_TRUE(zoom.ready());
        mirror_.add(zoom.pid());
        EXPECT_EQ(harness.call("get_active_call_state"), call_state("Zoom", false, "process_only"));
        mirror_.remove(zoom.pid());
    }
    {
        // For a browser the meeting's name comes from the window title. The browser itself is not
        // reported as a video application, hence the null two lines further down.
        FakeMeetingApp chrome("chrome", FakeAppCall{.udp = 3, .title = "x - Google Meet"});
        ASSERT_TRUE(chrome.ready());
        mirror_.add(chrome.pid());
        EXPECT_EQ(harness.call("get_active_call_state"), call_state("Google Meet", true, "browser_url"));
        EXPECT_EQ(harness.call("get_active_video_app"), (json{{"ok", nullptr}}));
        mirror_.remove(chrome.pid());
    }
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(MeetingDetectionHarnessTest, WithoutADisplayABrowserCallIsAWebMeeting) {
    VANTREL_REQUIRE_X_DISPLAY();
    FakeMeetingApp chrome("chrome", FakeAppCall{.udp = 3, .title = "x - Google Meet"});
    ASSERT_TRUE(chrome.ready());
    mirror_.add(chrome.pid());
    auto environment = env();
    environment["DISPLAY"] = std::nullopt;
    HarnessProcess harness(environment);
    // The same sockets and title as in the test above, but without a display the title cannot be
    // read. The call still counts as active, under a general name with the browser in brackets.
    EXPECT_EQ(harness.call("get_active_call_state"), call_state("Réunion web (Chrome)", true, "browser_url"));
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(MeetingDetectionHarnessTest, ApplicationsKilledDuringTheScansDoNotHurt) {
    VANTREL_REQUIRE_X_DISPLAY();
    HarnessProcess harness(env());
    // The moment of the kill within a scan is not controlled, so many rounds give it the chance to
    // fall at different points.
    for (int round = 0; round < 15; ++round) {
        FakeMeetingApp chrome("chrome", FakeAppCall{.udp = 3, .title = "Google Meet"});
        FakeMeetingApp zoom("zoom", FakeAppCall{.udp = 1});
        ASSERT_TRUE(chrome.ready() && zoom.ready());
        mirror_.add(chrome.pid());
        mirror_.add(zoom.pid());
        // send() does not wait for the reply, so the kills can land while the scans are running;
        // call() would return only after them. The two replies are collected below.
        harness.send("get_active_call_state");
        harness.send("get_active_video_app");
        chrome.kill();
        zoom.kill();
        for (int i = 0; i < 2; ++i) {
            auto reply = harness.read_reply();
            // Whether the application was still seen depends on timing, so the value is left open
            // and only "ok" is required.
            ASSERT_TRUE(reply && reply->contains("ok")) << (reply ? reply->dump() : "no reply");
        }
        mirror_.remove(chrome.pid());
        mirror_.remove(zoom.pid());
    }
    EXPECT_EQ(harness.call("get_active_call_state"), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(MeetingDetectionHarnessTest, RuleCommandsEditThePreferencesFile) {
    HarnessProcess harness(env());
    const json ok_null{{"ok", nullptr}};
    // Asks the harness anew each time, so every check sees the state after the latest command.
    auto preferences = [&] { return harness.call("get_desktop_preferences")["ok"]; };

    EXPECT_EQ(harness.call("silence_app_notifications", {{"appName", "Zoom"}}), ok_null);
    EXPECT_EQ(harness.call("silence_app_notifications", {{"appName", "ZOOM"}}), ok_null);
    // Names are compared without regard to case, and the first spelling stays: "ZOOM" after "Zoom"
    // adds nothing.
    EXPECT_EQ(preferences()["silenced_apps"], json::array({"Zoom"}));

    EXPECT_EQ(harness.call("snooze_app_notifications", {{"appName", "Microsoft Teams"}}), ok_null);
    EXPECT_EQ(harness.call("snooze_app_notifications",
                           {{"appName", "Slack"}, {"minutes", std::numeric_limits<std::int64_t>::max()}}),
              ok_null);
    const json snoozed = preferences()["snoozed_until_ms"];
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The keys are lower-cased names. The clock is read after the command, so the stored time may
    // lie slightly below now plus 900,000 ms; one minute of tolerance covers the delay.
    EXPECT_NEAR(snoozed["microsoft teams"].get<double>(), double(now_ms + 15 * 60'000), 60'000.0)
        << "15 minutes when none are given";
    // The largest 64-bit count of minutes, turned into milliseconds and added to the present time,
    // would overflow; the stored end stays at the maximum.
    EXPECT_EQ(snoozed["slack"], std::numeric_limits<std::int64_t>::max()) << "saturated, not wrapped";
    EXPECT_TRUE(harness.call("snooze_app_notifications", {{"appName", "x"}, {"minutes", 7.5}}).contains("err"));

    // Declines are counted: the first two answer false, the third answers true and silences the
    // application, as the list below shows.
    EXPECT_EQ(harness.call("record_notification_decline", {{"appName", "Discord"}}), (json{{"ok", false}}));
    EXPECT_EQ(harness.call("record_notification_decline", {{"appName", "Discord"}}), (json{{"ok", false}}));
    EXPECT_EQ(harness.call("record_notification_decline", {{"appName", "Discord"}}), (json{{"ok", true}}));
    EXPECT_EQ(preferences()["silenced_apps"], json::array({"Zoom", "Discord"}));

    EXPECT_EQ(harness.call("unsilence_app_notifications", {{"appName", "zoom"}}), ok_null);
    EXPECT_EQ(preferences()["silenced_apps"], json::array({"Discord"}));

    // An empty name would match every application: refused, nothing saved.
    const json before = preferences();
    for (const char* command : {"silence_app_notifications", "unsilence_app_notifications", "snooze_app_notifications",
                                "record_notification_decline"}) {
        // A name of nothing but spaces is treated like an empty one.
        for (const char* name : {"", "  "}) {
            auto reply = harness.call(command, {{"appName", name}});
            EXPECT_EQ(reply["err"], std::string("invalid args `appName` for command `") + command +
                                        "`: the application name is empty")
                << command;
        }
        EXPECT_TRUE(harness.call(command, json::object()).contains("err")) << command;
    }
    // Compares the whole preferences, so an entry left under an empty name in any list or map
    // would show.
    EXPECT_EQ(preferences(), before);
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
