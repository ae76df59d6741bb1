/*
 * Tests the recorder log from the outside: the fixture points the data folder at a scratch
 * directory through XDG_DATA_HOME, then each test calls into the log and looks at its path, at the
 * captured standard output or at the file read back. The logger does not create the data folder,
 * so a test that expects a file must make the folder first. Standard output has to be captured
 * before the calls and released after them, and the file is read only once all writers are done.
 */
#include "audio/recorder_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::audio {
namespace {

class RecorderLogTest : public ::testing::Test {
protected:
    std::filesystem::path data_dir() const { return home_ / "vantrel-desktop"; }
    std::string file_text() const {
        std::ifstream in(data_dir() / "vantrel_recorder.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay declared before data_env_: members are built in declaration order, and the
    // variable's value is taken from this folder's path.
    testing::ScratchFolder home_;
    testing::ScopedEnv data_env_{"XDG_DATA_HOME", home_.path().string()};
};

TEST_F(RecorderLogTest, TheFileLiesInTheDataFolder) {
    EXPECT_EQ(recorder_log_path(), home_ / "vantrel-desktop" / "vantrel_recorder.log");
}

TEST_F(RecorderLogTest, LinesGoToTheStandardOutputAndAreAppendedToTheFile) {
    std::filesystem::create_directory(data_dir());
    ::testing::internal::CaptureStdout();
    recorder_log("[RECORDER] première ligne");
    recorder_log("[MERGE] deuxième ligne");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[RECORDER] première ligne\n[MERGE] deuxième ligne\n");
    EXPECT_EQ(file_text(), "[RECORDER] première ligne\n[MERGE] deuxième ligne\n");
    struct stat st {};
    ASSERT_EQ(stat(recorder_log_path().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The file is never truncated: a later process appends to it.
    ::testing::internal::CaptureStdout();
    recorder_log("troisième");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_text(), "[RECORDER] première ligne\n[MERGE] deuxième ligne\ntroisième\n");
}

TEST_F(RecorderLogTest, AFileThatCannotBeOpenedStillLeavesTheOutputLine) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The cases share one scratch folder and run in this order. The first needs the data folder to
    // be absent; the second creates it, so swapping them would void the first.
    const std::vector<Case> cases = {
        {"no data folder yet", [] {}},
        {"the log's name is taken by a folder",
         [this] { std::filesystem::create_directories(data_dir() / "vantrel_recorder.log"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ::testing::internal::CaptureStdout();
        recorder_log("[RECORDER] ligne");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[RECORDER] ligne\n");
        // False both for a missing path and for a folder, so one check fits both cases.
        EXPECT_FALSE(std::filesystem::is_regular_file(recorder_log_path()));
    }
}

TEST_F(RecorderLogTest, LinesOfConcurrentCallersStayWhole) {
    std::filesystem::create_directory(data_dir());
    constexpr int kThreads = 4, kLines = 250;
    ::testing::internal::CaptureStdout();
    {
        // A jthread joins when destroyed, so the end of this block waits for all 4 × 250 = 1000
        // calls before the capture ends and the file is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    recorder_log("[MERGE] fil " + std::to_string(t) + " ligne " + std::to_string(i) +
                                 std::string(100, 'x'));
            });
        }
    }
    ::testing::internal::GetCapturedStdout();
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expected.insert("[MERGE] fil " + std::to_string(t) + " ligne " + std::to_string(i) + std::string(100, 'x'));
    // Threads interleave in no fixed order, so order is ignored. The multiset keeps duplicates,
    // which makes its size reveal a line written twice; the comparison as sets then reveals a
    // missing or torn line.
    std::multiset<std::string> lines;
    std::stringstream text(file_text());
    for (std::string line; std::getline(text, line);) lines.insert(line);
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

}  // namespace
}  // namespace vantrel::audio
