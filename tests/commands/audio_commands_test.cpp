// The audio commands through the real harness, on the fixture's sound server
// and without any.

#include <gtest/gtest.h>

#include "support/audio_fixture.h"
#include "support/harness_process.h"

namespace {

using vantrel::testing::HarnessProcess;
using Json = nlohmann::json;

TEST(AudioCommands, AnswerOnTheSoundServer) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness;
    struct Case {
        const char* command;
        Json reply;
    };
    // Nothing is recording in the freshly started harness, so both levels are 0.0 and the health
    // counters are zero.
    const Case cases[] = {
        {"list_audio_devices", Json::array({{{"name", "Vantrel Test Microphone"}, {"is_default", true}}})},
        {"get_mic_audio_level", 0.0},
        {"get_system_audio_level", 0.0},
        {"get_recording_health_counters",
         {{"dropped_samples", 0}, {"disk_write_errors", 0}, {"dropped_stream_batches", 0}}},
        {"has_system_audio_permission", true},
        {"request_system_audio_permission", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The harness wraps the result of a command in an object under "ok"; the table holds only
        // the inner value.
        EXPECT_EQ(harness.call(c.command), Json({{"ok", c.reply}}));
    }
    EXPECT_EQ(harness.finish(), 0);
}

TEST(AudioCommands, WithoutASoundServerTheDeviceListIsEmpty) {
    // PULSE_SERVER names a socket that does not exist, so the harness finds no sound server even
    // on a machine that runs one.
    HarnessProcess harness(
        std::map<std::string, std::optional<std::string>>{{"PULSE_SERVER", "unix:/nonexistent/vantrel-pulse"}});
    // The missing server is no error to the page: the reply is still "ok", with an empty list, and
    // the permission stays true.
    EXPECT_EQ(harness.call("list_audio_devices"), Json({{"ok", Json::array()}}));
    EXPECT_EQ(harness.call("has_system_audio_permission"), Json({{"ok", true}}));
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
