/*
 * Runs the real harness process and checks the log and startup-mark commands by their replies, the
 * files they leave and the text printed on standard error. Each test gets its own scratch folder,
 * which the environment passed to the harness names as data and state home. The harness is
 * finished before its standard error is examined.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The real harness with its data and state folders in a scratch folder.
class FoundationCommandsTest : public ::testing::Test {
protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"XDG_DATA_HOME", (root_ / "data").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}};
    }
    fs::path data_dir() const { return root_ / "data/vantrel-desktop"; }
    // Joins the text of every file in the log folder, and fails the test if a file there has a
    // name other than vantrel-YYYY-MM-DD.log.
    std::string log_text() const {
        std::string text;
        for (const auto& file : fs::directory_iterator(data_dir() / "logs")) {
            EXPECT_TRUE(
                std::regex_match(file.path().filename().string(), std::regex(R"(vantrel-\d{4}-\d{2}-\d{2}\.log)")))
                << file.path();
            text += read_file(file.path());
        }
        return text;
    }

    ScratchFolder root_;
};

TEST_F(FoundationCommandsTest, LogWriteAppendsOneLinePerCall) {
    HarnessProcess harness(env());
    EXPECT_EQ(harness.call("log_write", {{"level", "ERROR"}, {"message", "mot"}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("log_write", {{"level", "WARN"}, {"message", "deux\nlignes é 🎙️"}}),
              (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call("log_write", {{"level", "WARN"}})["err"],
              "invalid args `message` for command `log_write`: command log_write missing required key message");

    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";
    // regex_match must cover the whole text, so the refused call without a message has left no
    // line. The newline inside the second message is kept as it is, and that entry spans two
    // lines.
    EXPECT_TRUE(std::regex_match(
        log_text(), std::regex(stamp + R"( \[ERROR\] mot\n)" + stamp + " \\[WARN\\] deux\nlignes é 🎙️\n")))
        << log_text();
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(FoundationCommandsTest, LogWriteStillRepliesWhenTheLogFileCouldNotBeOpened) {
    fs::create_directories(data_dir());
    // A plain file takes the name of the log folder, so creating the folder fails with error 17,
    // file exists. Logging is then off, yet the command still answers ok.
    write_file(data_dir() / "logs", "");
    HarnessProcess harness(env());
    EXPECT_EQ(harness.call("log_write", {{"level", "ERROR"}, {"message", "lost"}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.finish(), 0);
    // The file in the way was neither replaced nor written to.
    EXPECT_EQ(read_file(data_dir() / "logs"), "");
    EXPECT_NE(harness.standard_error().find("[LOGGING] init: mkdir logs/ failed: File exists (os error 17)"),
              std::string::npos);
}

TEST_F(FoundationCommandsTest, ThePagesMarksFollowTheNativeOnesInOrder) {
    HarnessProcess harness(env());
    // An empty label and a repeated one are both accepted, and each call adds a mark of its own.
    for (const char* label : {"frontend_bootstrap_start", "", "frontend_bootstrap_start"})
        EXPECT_EQ(harness.call("startup_mark", {{"label", label}}), (json{{"ok", nullptr}})) << label;
    EXPECT_EQ(harness.call("startup_mark", json::object())["err"],
              "invalid args `label` for command `startup_mark`: command startup_mark missing required key label");

    auto reply = harness.call("get_startup_profile");
    ASSERT_TRUE(reply.contains("ok")) << reply;
    const json& profile = reply["ok"];
    EXPECT_EQ(profile["initialized"], true);
    std::vector<std::string> labels;
    std::uint64_t previous = 0;
    for (const auto& mark : profile["marks"]) {
        labels.push_back(mark["label"]);
        ASSERT_TRUE(mark["elapsed_ms"].is_number_unsigned()) << mark;
        // Equal times are allowed, since two marks can fall within the same millisecond.
        EXPECT_GE(mark["elapsed_ms"].get<std::uint64_t>(), previous) << mark;
        previous = mark["elapsed_ms"];
    }
    // Four marks come from the harness's own start, then three from the calls above. The call
    // without a label added none.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"deep_link_prepared", "app_data_dir_ready", "logging_init", "backend_ready",
                                        "frontend_bootstrap_start", "", "frontend_bootstrap_start"}));

    EXPECT_EQ(harness.finish(), 0);
    const std::string printed = harness.standard_error();
    EXPECT_TRUE(std::regex_search(printed, std::regex(R"(\[STARTUP\] frontend_bootstrap_start \+\d+ms\n)"))) << printed;
    // The empty label leaves two spaces between the tag and the time.
    EXPECT_TRUE(std::regex_search(printed, std::regex(R"(\[STARTUP\]  \+\d+ms\n)"))) << printed;
}

}  // namespace
}  // namespace vantrel::testing
