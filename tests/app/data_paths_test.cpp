/*
 * Checks how AppDataPaths::resolve turns two XDG variables into folders, creates the missing ones
 * and reports the first that fails. The tests that call it first point both variables into a
 * scratch folder, so the user's real folders are not touched. Results are compared in the returned
 * paths as well as on disk, down to the permission bits.
 */
#include "app/data_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/scratch_folder.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::ScopedEnv;
using testing::ScratchFolder;

// The roaming folder sits two missing levels deep, so that resolve also has
// to create parents; the local folder is "state".
class DataPathsTest : public ::testing::Test {
protected:
    DataPathsTest()
        : data_home_env_("XDG_DATA_HOME", (root_ / "share/deep").string()),
          state_home_env_("XDG_STATE_HOME", (root_ / "state").string()) {}

    fs::path data_dir() const { return root_ / "share/deep/vantrel-desktop"; }

    // Has to stay the first member: the two variables below are initialised from its path, and
    // members are built in the order they are declared. It is also destroyed last, after both
    // variables have ended.
    ScratchFolder root_;
    ScopedEnv data_home_env_;
    ScopedEnv state_home_env_;
};

TEST_F(DataPathsTest, AFreshProfileGetsPrivateFoldersAndTheRecord) {
    auto paths = AppDataPaths::resolve();
    ASSERT_TRUE(paths) << paths.error().text();

    EXPECT_EQ(paths->data_dir, data_dir());
    EXPECT_EQ(paths->audio_dir, data_dir() / "audio");
    EXPECT_EQ(paths->queue_path, data_dir() / "queue.json");
    EXPECT_EQ(paths->results_path, data_dir() / "results.json");
    EXPECT_EQ(paths->local_data_dir, root_ / "state");

    // The missing parents and the local folder get 0700 too when resolve creates them, not just
    // the program's own folders.
    for (const fs::path& folder :
         {root_ / "share", root_ / "share/deep", data_dir(), data_dir() / "audio", root_ / "state"})
        EXPECT_EQ(permission_bits(folder), 0700) << folder;
    // resolve only names the two files; it creates folders and leaves the files to others.
    EXPECT_FALSE(fs::exists(paths->queue_path));
    EXPECT_FALSE(fs::exists(paths->results_path));

    // A second call meets folders that already exist, which must not count as a failure or change
    // the record.
    auto again = AppDataPaths::resolve();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *paths);
}

// Folders left wide by an older version or by hand are made private again;
// the desktop's own folders (the local data folder, the parents) are not ours
// to change.
TEST_F(DataPathsTest, ExistingWideFoldersOfTheProgramAreNarrowed) {
    fs::create_directories(data_dir() / "audio");
    fs::create_directories(root_ / "state");
    // Set explicitly, because the mode that create_directories leaves depends on the umask of
    // whoever runs the test.
    for (const fs::path& folder :
         {root_ / "share", root_ / "share/deep", data_dir(), data_dir() / "audio", root_ / "state"})
        fs::permissions(folder, fs::perms(0755));

    auto paths = AppDataPaths::resolve();
    ASSERT_TRUE(paths) << paths.error().text();

    EXPECT_EQ(permission_bits(data_dir()), 0700);
    EXPECT_EQ(permission_bits(data_dir() / "audio"), 0700);
    for (const fs::path& folder : {root_ / "share", root_ / "share/deep", root_ / "state"})
        EXPECT_EQ(permission_bits(folder), 0755) << folder;
}

// The cases fix the order of creation: the data folder with its parents, then audio, then the
// local folder. A failure leaves the earlier folders in place and the later ones untouched, so a
// file named audio still leaves the data folder made but no "state".
TEST(DataPathsFailureTest, TheFirstFolderThatCannotBeMadeStopsResolveWithItsName) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> arrange;
        fs::path failing;  // relative to the root
        const char* system_text;
        std::vector<fs::path> made;      // exist afterwards
        std::vector<fs::path> not_made;  // were not attempted
    };
    const fs::path data = "share/deep/vantrel-desktop";
    // With a file in place of "share", the error still names the full data folder that was asked
    // for, not the parent in the way; only the system text differs, "Not a directory" instead of
    // "File exists".
    const Case cases[] = {
        {"a file named vantrel-desktop",
         [&](const fs::path& root) {
             fs::create_directories(root / "share/deep");
             testing::write_file(root / data, "");
         },
         data,
         "File exists (os error 17)",
         {},
         {"state"}},
        {"a file in place of a parent folder",
         [](const fs::path& root) { testing::write_file(root / "share", ""); },
         data,
         "Not a directory (os error 20)",
         {},
         {"state"}},
        {"a file named audio",
         [&](const fs::path& root) {
             fs::create_directories(root / data);
             testing::write_file(root / data / "audio", "");
         },
         data / "audio",
         "File exists (os error 17)",
         {data},
         {"state"}},
        {"a file in place of the local folder",
         [](const fs::path& root) { testing::write_file(root / "state", ""); },
         "state",
         "File exists (os error 17)",
         {data, data / "audio"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, since the leftovers of one would change which folder fails
        // first in the next.
        ScratchFolder root;
        ScopedEnv data_home("XDG_DATA_HOME", (root / "share/deep").string());
        ScopedEnv state_home("XDG_STATE_HOME", (root / "state").string());
        c.arrange(root.path());

        auto paths = AppDataPaths::resolve();
        ASSERT_FALSE(paths);
        EXPECT_EQ(paths.error().kind, DataDirError::Kind::CreateDir);
        EXPECT_EQ(paths.error().text(),
                  "failed to create directory " + (root / c.failing).string() + ": " + c.system_text);
        for (const auto& folder : c.made) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
        for (const auto& folder : c.not_made) EXPECT_FALSE(fs::exists(root / folder)) << folder;
    }
}

TEST(DataDirErrorTest, NoDataDirText) {
    // An error built with no arguments stands for the case without a data folder, so its text
    // names no path.
    EXPECT_EQ(DataDirError{}.text(), "no data directory available on this platform");
}

}  // namespace
}  // namespace vantrel::app
