/*
 * Launches the harness as a separate process on scratch folders, handed over through XDG_DATA_HOME
 * and XDG_STATE_HOME, and judges its start from outside by exit code, standard error and the files
 * on disk. Two of the tests prepare the data folder before the launch, because the start acts on
 * what it finds there. The printed text is read after finish has returned, when the process has
 * ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

TEST(CoreStartTest, StartsTheClockThenMakesThePrivateFoldersThenStartsLogging) {
    ScratchFolder root;
    HarnessProcess harness(
        {{"XDG_DATA_HOME", (root / "data").string()}, {"XDG_STATE_HOME", (root / "state").string()}});
    // An answered call shows that the start-up is complete, so the folders and the log exist by
    // now.
    ASSERT_TRUE(harness.call("log_write", {{"level", "warn"}, {"message", "m"}}).contains("ok"));
    EXPECT_EQ(harness.finish(), 0);

    const auto data_dir = root / "data/vantrel-desktop";
    // None of these existed before the launch, so their modes are the program's own doing.
    for (const auto& folder : {data_dir, data_dir / "audio", data_dir / "logs", root / "state"})
        EXPECT_EQ(permission_bits(folder), 0700) << folder;
    std::vector<fs::path> logs(fs::directory_iterator(data_dir / "logs"), fs::directory_iterator());
    // Fatal, because logs[0] is used below, also to build one of the expected lines.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(permission_bits(logs[0]), 0600);

    const std::string printed = harness.standard_error();
    std::vector<std::string> in_order = {"[STARTUP] T0 set (process start)\n", "[STARTUP] deep_link_prepared +",
                                         "[STARTUP] app_data_dir_ready +",
                                         "[LOGGING] init OK: " + logs[0].string() + "\n", "[STARTUP] logging_init +"};
    // Each search begins where the last match ended, so a line printed too early is not found even
    // though it is in the text. Other output may stand in between.
    std::size_t at = 0;
    for (const auto& line : in_order) {
        auto found = printed.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << printed;
        at = found + line.size();
    }
}

TEST(CoreStartTest, ADataFolderThatCannotBeMadeFailsTheStartUp) {
    ScratchFolder root;
    fs::create_directories(root / "data");
    // A plain file occupies the name the program needs for its folder, so making the folder fails
    // with EEXIST, which is error 17 on Linux.
    write_file(root / "data/vantrel-desktop", "");
    HarnessProcess harness(
        {{"XDG_DATA_HOME", (root / "data").string()}, {"XDG_STATE_HOME", (root / "state").string()}});
    EXPECT_EQ(harness.finish(), 1);
    EXPECT_NE(harness.standard_error().find("start-up failed: failed to create directory " +
                                            (root / "data/vantrel-desktop").string() + ": File exists (os error 17)\n"),
              std::string::npos)
        << harness.standard_error();
    // The start stops at the data folder and never gets as far as the state folder.
    EXPECT_FALSE(fs::exists(root / "state"));
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

TEST(CoreStartTest, TheStartRemovesWhatAnInterruptedUpdateLeftAndKeepsTheInstalledVersions) {
    ScratchFolder root;
    const auto app = root / "data/vantrel-desktop/app";
    fs::create_directories(app / "1.8.29");
    write_file(app / "1.8.29/vantrel", "old program");
    fs::create_directories(app / "1.9.0.partial/lib");
    write_file(app / "1.9.0.partial/lib/half", "cut by a crash");
    fs::create_directory_symlink("1.8.29", app / "current");
    HarnessProcess harness(
        {{"XDG_DATA_HOME", (root / "data").string()}, {"XDG_STATE_HOME", (root / "state").string()}});
    // The removal may still be going on after the launch, so this looks up to 500 times, 10 ms
    // apart, about 5 seconds, and goes on as soon as the folder is gone.
    for (int i = 0; i < 500 && fs::exists(app / "1.9.0.partial"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(app / "1.9.0.partial"));
    // The harness is not the installed program: the installed version stays.
    EXPECT_EQ(read_file(app / "current/vantrel"), "old program");
    EXPECT_EQ(harness.finish(), 0);
    // The count is of unfinished installations, not files: one .partial folder with its nested
    // content gives 1.
    EXPECT_NE(harness.standard_error().find("[UPDATER] 🧹 1 installation(s) interrompue(s) supprimée(s)"),
              std::string::npos);
}

}  // namespace
}  // namespace vantrel::testing
