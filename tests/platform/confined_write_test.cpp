// Whole-file writes below a trusted folder on the real file system: the
// file is replaced atomically with the expected permissions, and a symbolic
// link anywhere below the folder stops the write.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/confined_write.h"
#include "support/scratch_folder.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// The bytes are the characters alone, with no terminator, so an empty text gives an empty vector;
// the state.json case below writes exactly that.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets up a file directly, truncating what is there and following links, so it must not stand in
// for the write under test. A failure to open is not reported here and shows only in later checks.
void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Masking with 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits:
// a regular file's 0100600 compares as 0600. stat follows links, so for a link this is the
// target's mode.
mode_t permissions_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A set makes the comparison independent of the order the folder lists its entries in. Names
// starting with a dot are included, so a forgotten temporary file would show up as an extra name.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Sets the file creation mask for one scope. umask returns the mask it replaces, which is how the
// old one is learned and put back at the end. The mask belongs to the whole process, so it also
// affects files other threads create meanwhile.
class UmaskFor {
public:
    explicit UmaskFor(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskFor() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(ConfinedWrite, NewFilesTakeThePermissionsAskedForAndNothingElseIsLeft) {
    testing::ScratchFolder folder;
    fs::create_directories(folder / "a/b");
    // Fixes the mask so that the result does not depend on the shell running the test: with 022, a
    // default of 0666 becomes 0644, while 0600 loses nothing.
    UmaskFor mask(022);
    ASSERT_TRUE(replace_file_below(folder.path(), "a/b/private.json", bytes_of("{}"), NewFilePermissions::OwnerOnly));
    ASSERT_TRUE(replace_file_below(folder.path(), "a/b/export.pdf", bytes_of("%PDF"), NewFilePermissions::UserDefault));
    EXPECT_EQ(content(folder / "a/b/private.json"), "{}");
    EXPECT_EQ(content(folder / "a/b/export.pdf"), "%PDF");
    EXPECT_EQ(permissions_of(folder / "a/b/private.json"), 0600u);
    EXPECT_EQ(permissions_of(folder / "a/b/export.pdf"), 0644u);
    EXPECT_EQ(names_in(folder / "a/b"), (std::set<std::string>{"export.pdf", "private.json"}));
}

TEST(ConfinedWrite, ReplacingSwapsInANewFileAndKeepsTheUsersPermissions) {
    testing::ScratchFolder folder;
    put(folder / "export.pdf", "old");
    ::chmod((folder / "export.pdf").c_str(), 0640);
    // A second name of the old file shows that it is not written in place.
    fs::create_hard_link(folder / "export.pdf", folder / "other-name");
    ASSERT_TRUE(replace_file_below(folder.path(), "export.pdf", bytes_of("new"), NewFilePermissions::UserDefault));
    EXPECT_EQ(content(folder / "export.pdf"), "new");
    EXPECT_EQ(content(folder / "other-name"), "old");
    // 0640 is neither the 0600 of a private file nor the 0644 seen above under mask 022, so it can
    // only have been taken over from the file replaced.
    EXPECT_EQ(permissions_of(folder / "export.pdf"), 0640u);

    put(folder / "state.json", "old");
    ::chmod((folder / "state.json").c_str(), 0644);
    // OwnerOnly goes the other way from UserDefault: the old file's 0644 is narrowed to 0600
    // instead of being kept. Empty content is a valid write and leaves an empty file.
    ASSERT_TRUE(replace_file_below(folder.path(), "state.json", bytes_of(""), NewFilePermissions::OwnerOnly));
    EXPECT_EQ(content(folder / "state.json"), "");
    EXPECT_EQ(permissions_of(folder / "state.json"), 0600u);
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"export.pdf", "other-name", "state.json"}));
}

TEST(ConfinedWrite, ALinkBelowTheFolderStopsTheWrite) {
    testing::ScratchFolder folder;
    fs::create_directories(folder / "trusted/exports");
    fs::create_directories(folder / "elsewhere");
    put(folder / "elsewhere/.bashrc", "mine");
    fs::create_symlink(folder / "elsewhere/.bashrc", folder / "trusted/exports/as-file");
    fs::create_symlink(folder / "elsewhere", folder / "trusted/as-folder");
    fs::create_symlink(folder / "elsewhere", folder / "trusted/exports/deeper");
    const fs::path anchor = folder / "trusted";
    // The link is the last name in the first path, the first folder in the next two, and a folder
    // further down in the last. Behind as-folder, both an existing target and a new name are
    // tried.
    for (const char* below : {"exports/as-file", "as-folder/.bashrc", "as-folder/new-file", "exports/deeper/.bashrc"}) {
        auto written = replace_file_below(anchor, below, bytes_of("page"), NewFilePermissions::UserDefault);
        ASSERT_FALSE(written) << below;
        EXPECT_EQ(written.error().number(), ELOOP) << below;
    }
    EXPECT_EQ(content(folder / "elsewhere/.bashrc"), "mine");
    EXPECT_EQ(names_in(folder / "elsewhere"), (std::set<std::string>{".bashrc"}));
    // A rename over the name would have left the target alone but turned the link into a regular
    // file, so the link itself is checked too.
    EXPECT_TRUE(fs::is_symlink(folder / "trusted/exports/as-file"));
    EXPECT_EQ(names_in(folder / "trusted/exports"), (std::set<std::string>{"as-file", "deeper"}));

    // The folder the write starts from is the caller's and is followed.
    fs::create_symlink(anchor, folder / "anchor-link");
    EXPECT_TRUE(replace_file_below(folder / "anchor-link", "exports/x", bytes_of("x"), NewFilePermissions::OwnerOnly));
    EXPECT_EQ(content(anchor / "exports/x"), "x");
}

// Mode 0100 lets the owner pass through a folder but not list it or open it for reading, so the
// walk down must ask for no more than search permission on the folders in between.
TEST(ConfinedWrite, FoldersOnTheWayNeedNotBeReadable) {
    testing::ScratchFolder folder;
    fs::create_directories(folder / "passage/room");
    ::chmod((folder / "passage").c_str(), 0100);
    auto written = replace_file_below(folder.path(), "passage/room/f", bytes_of("x"), NewFilePermissions::OwnerOnly);
    ::chmod((folder / "passage").c_str(), 0700);
    // Checked only after the permissions are restored, because a failing ASSERT returns at once
    // and would leave the folder unreadable behind it.
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(content(folder / "passage/room/f"), "x");
}

TEST(ConfinedWrite, WhatCannotBeWrittenIsRefusedWithItsReason) {
    testing::ScratchFolder folder;
    fs::create_directory(folder / "sub");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    struct Case {
        fs::path anchor;
        fs::path below;
        int error;
    };
    // Missing folders are not created, hence ENOENT. The path below must be relative, not empty
    // and without dot components, and the anchor must be absolute. An absolute path below matters
    // because joining it with the / operator would discard the anchor altogether.
    const Case cases[] = {
        {folder.path(), "missing/f", ENOENT},
        {folder.path(), "sub", EISDIR},
        {folder.path(), "pipe", EINVAL},  // never opened, so never blocks
        {folder.path(), "", EINVAL},
        {folder.path(), "../f", EINVAL},
        {folder.path(), "sub/./f", EINVAL},
        {folder.path(), "/etc/f", EINVAL},
        {"relative", "f", EINVAL},
    };
    for (const Case& c : cases) {
        auto written = replace_file_below(c.anchor, c.below, bytes_of("x"), NewFilePermissions::OwnerOnly);
        ASSERT_FALSE(written) << c.below;
        EXPECT_EQ(written.error().number(), c.error) << c.below << ": " << written.error().text();
    }
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"pipe", "sub"}));
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
}

TEST(ConfinedWrite, AFailedWriteLeavesTheFileAsItWas) {
    // Root bypasses the permission check this test relies on, so the write would succeed there.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    testing::ScratchFolder folder;
    fs::create_directory(folder / "locked");
    put(folder / "locked/export.pdf", "old");
    ::chmod((folder / "locked").c_str(), 0500);
    auto written = replace_file_below(folder.path(), "locked/export.pdf", bytes_of("new"),
                                      NewFilePermissions::UserDefault);
    ::chmod((folder / "locked").c_str(), 0700);
    ASSERT_FALSE(written);
    // Mode 0500 forbids new entries in the folder, while the old file itself stays writable.
    // EACCES therefore also shows that there is no fallback to overwriting the file in place.
    EXPECT_EQ(written.error().number(), EACCES);
    EXPECT_EQ(content(folder / "locked/export.pdf"), "old");
    EXPECT_EQ(names_in(folder / "locked"), (std::set<std::string>{"export.pdf"}));
}

}  // namespace
}  // namespace vantrel::platform
