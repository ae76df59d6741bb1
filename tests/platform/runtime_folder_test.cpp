// The run's private folder for files other programs read by path.

#include "platform/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "platform/files.h"
#include "support/scratch_folder.h"

namespace vantrel::platform {
namespace {

// The mask keeps the nine permission bits and drops the file type, so the result compares directly
// with 0700. If stat() fails, the failure is recorded and the zeroed struct gives 0.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(RuntimeFolder, IsPrivateFreshAndGoneWithItsFiles) {
    testing::ScratchFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // Declared outside the block so that the paths outlive the RuntimeFolder objects whose
    // clean-up is checked.
    std::filesystem::path folder, file;
    {
        auto first = RuntimeFolder::create("vantrel-tray-");
        auto second = RuntimeFolder::create("vantrel-tray-");
        ASSERT_TRUE(first && second);
        // Both were created with the same prefix, so the rest of the name must differ.
        EXPECT_NE(first->path(), second->path());
        folder = first->path();
        EXPECT_EQ(folder.parent_path(), runtime.path());
        EXPECT_EQ(mode_of(folder), 0700u);
        auto written = first->write_file("icon.png", "png bytes");
        ASSERT_TRUE(written);
        file = *written;
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(read_whole_file(file, 100).value_or(""), "png bytes");
    }
    // The folder still held icon.png when its owner was destroyed, so removal has to cover the
    // contents too.
    EXPECT_FALSE(path_exists(file));
    EXPECT_FALSE(path_exists(folder));
}

TEST(RuntimeFolder, WithoutARuntimeFolderTheTemporaryOneServes) {
    testing::ScratchFolder temporary;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    auto folder = RuntimeFolder::create("vantrel-tray-");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->path().parent_path(), temporary.path());
    EXPECT_EQ(mode_of(folder->path()), 0700u);
}

}  // namespace
}  // namespace vantrel::platform
