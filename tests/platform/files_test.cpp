/*
 * Private files are written, narrowed, appended to and replaced in a real scratch folder, with
 * modes and contents read back from disk. A replacement runs from begin through any number of
 * writes to commit; until then the old file keeps its name and content.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace vantrel::platform {
namespace {

using testing::permission_bits;
using testing::read_file;

TEST(PrivateFilesTest, FilesAre0600AndReplacedInPlace) {
    testing::ScratchFolder root;
    const auto file = root / "made/here/preferences.json";
    ASSERT_TRUE(create_private_dirs(root / "made/here/"));
    ASSERT_TRUE(write_private_file(file, "{\n  \"a\": 1\n}"));
    EXPECT_EQ(permission_bits(root / "made"), 0700);
    EXPECT_EQ(permission_bits(root / "made/here"), 0700);
    EXPECT_EQ(permission_bits(file), 0600);

    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(write_private_file(file, "{}"));
    EXPECT_EQ(read_file(file), "{}");
    EXPECT_EQ(permission_bits(file), 0600) << "a file left readable by others is narrowed";

    // Append keeps what is there: the "{}" written above plus a newline; truncating would leave
    // the newline alone.
    auto appended = open_private_file(file, OpenMode::Append);
    ASSERT_TRUE(appended);
    ASSERT_TRUE(write_all(appended->get(), "\n"));
    EXPECT_EQ(read_file(file), "{}\n");

    auto into_folder = write_private_file(root / "made", "x");
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error().number(), EISDIR);
}

TEST(PrivateFilesTest, AReplacementWrittenInBlocksTakesTheNameOnlyWhenCommitted) {
    testing::ScratchFolder root;
    const auto file = root / "queue.json";
    const auto temporary = root / "queue.json.tmp";
    ASSERT_TRUE(write_private_file(file, "old"));
    {
        // The inner block ends the replacement's life without a commit, and its destruction is
        // what removes the temporary file checked for below.
        auto dropped = FileReplacement::begin(file, temporary);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write("half"));
        EXPECT_EQ(read_file(file), "old");
    }
    EXPECT_EQ(read_file(file), "old") << "a replacement dropped uncommitted changes nothing";
    EXPECT_FALSE(std::filesystem::exists(temporary));

    auto replacement = FileReplacement::begin(file, temporary);
    ASSERT_TRUE(replacement);
    ASSERT_TRUE(replacement->write("new "));
    ASSERT_TRUE(replacement->write("text"));
    EXPECT_EQ(read_file(file), "old");
    ASSERT_TRUE(replacement->commit());
    EXPECT_EQ(read_file(file), "new text");
    EXPECT_EQ(permission_bits(file), 0600);
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // Here the temporary path is the scratch folder itself, so begin already fails and no write is
    // attempted.
    auto into_folder = FileReplacement::begin(root / "x", root.path());
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error().number(), EISDIR);
}

}  // namespace
}  // namespace vantrel::platform
