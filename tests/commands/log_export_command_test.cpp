// log_export through the real harness, on the fixture's sound server.

#include <gtest/gtest.h>

#include <string>

#include "support/audio_fixture.h"
#include "support/harness_process.h"

namespace {

using vantrel::testing::HarnessProcess;

TEST(LogExportCommand, ExportsTheDaysLogTheMaskedQueueAndTheFixtureMicrophone) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness;
    // Written first, so that the export has a known line of today's log to show.
    ASSERT_TRUE(harness.call("log_write", {{"level", "ERROR"}, {"message", "visible in the export"}}).contains("ok"));
    auto reply = harness.call("log_export");
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const std::string text = reply["ok"];
    EXPECT_TRUE(text.starts_with("# Vantrel Desktop logs export — ")) << text;
    EXPECT_NE(text.find("# OS: linux x86_64\n"), std::string::npos);
    EXPECT_NE(text.find(" [ERROR] visible in the export\n"), std::string::npos) << text;
    // Nothing in this test starts a recording, so the export is expected to say that the file is
    // absent.
    EXPECT_NE(text.find("(fichier absent — recorder pas encore lancé ?)\n"), std::string::npos) << text;
    // Matching the end of the text fixes the device list as the last section and the fixture's
    // microphone as the only input: a further device would add a line.
    EXPECT_TRUE(
        text.ends_with("\n\n===== AUDIO DEVICES =====\nDefault input: Vantrel Test Microphone\n"
                       "Available inputs:\n  - Vantrel Test Microphone\n"))
        << text;
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
