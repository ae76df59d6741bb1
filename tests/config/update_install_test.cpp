// The per-user install on real files: unpacking into a version folder, the
// move of `current`, the refusal of archives whose entries would land
// outside, a full disk, a crash mid-unpacking, and the tidy-up at start-up.

#include "config/update_install.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/update_test_support.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::program_entry;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;
using testing::write_tar_gz;

// The folder as an older version left it: 1.8.29 installed and current.
class UpdateInstallTest : public ::testing::Test {
protected:
    // The link's target is the bare name "1.8.29", which is resolved from the folder the link lies
    // in, so it stays right wherever the scratch folder is.
    void SetUp() override {
        fs::create_directories(install_.root / "1.8.29");
        write_file(install_.root / "1.8.29" / "vantrel", "old program");
        fs::create_directory_symlink("1.8.29", install_.current_link());
    }

    // Everything under the install folder, as relative names.
    std::set<std::string> listing() const {
        // A set makes the comparison independent of the order in which the folder is read.
        // fs::relative resolves links first, so `current` is entered under the name of the version
        // it points to and has to be checked separately.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(install_.root))
            names.insert(fs::relative(entry.path(), install_.root).string());
        return names;
    }

    // Takes the listing made before the attempt. Comparing the whole set also catches a leftover
    // staging folder or half a version folder, which the checks on the running version would not
    // notice.
    void expect_untouched(const std::set<std::string>& before) const {
        EXPECT_EQ(install_.current_version(), "1.8.29");
        EXPECT_EQ(read_file(install_.current_program()), "old program");
        EXPECT_EQ(listing(), before);
    }

    // Declared first because the two members below build their paths from it. The archive lies
    // beside the data folder, so rewriting it does not show up in listing().
    ScratchFolder folder_;
    InstallFolder install_ = InstallFolder::in_data_folder(folder_ / "data");
    fs::path archive_ = folder_ / "update.tar.gz";
};

TEST_F(UpdateInstallTest, InstallUnpacksANewFolderAndMovesCurrent) {
    // The entries cover what a real archive may hold: a name with "./" in front, folders that have
    // no entry of their own (share and bin), a link to a neighbour, a link that steps up but stays
    // inside, and a hard link to an earlier entry.
    write_tar_gz(archive_, {
                               program_entry("#!/bin/sh\necho 1.9.0\n"),
                               {.name = "lib", .type = AE_IFDIR, .mode = 0755},
                               {.name = "./lib/libvantrel.so.1", .content = std::string(300'000, 'x')},
                               {.name = "lib/libvantrel.so", .type = AE_IFLNK, .link = "libvantrel.so.1"},
                               {.name = "share/icons/vantrel.png", .content = "png"},
                               {.name = "bin/helper", .type = AE_IFLNK, .link = "../vantrel"},
                               {.name = "lib/libvantrel.so.1.0", .hardlink = "lib/libvantrel.so.1"},
                           });
    auto installed = install_update(install_, archive_, "1.9.0");
    ASSERT_TRUE(installed) << installed.error();

    EXPECT_EQ(install_.current_version(), "1.9.0");
    EXPECT_EQ(fs::read_symlink(install_.current_link()), "1.9.0");  // relative: the data folder may move
    // Read through `current`, so this holds only if the link has moved and the program lies
    // directly in the new version folder.
    EXPECT_EQ(read_file(install_.current_program()), "#!/bin/sh\necho 1.9.0\n");
    // The link and the hard link must both lead to the full content, hence the size of the file
    // they name.
    EXPECT_EQ(read_file(install_.root / "current/lib/libvantrel.so").size(), 300'000u);
    EXPECT_EQ(read_file(install_.root / "current/lib/libvantrel.so.1.0").size(), 300'000u);
    EXPECT_EQ(read_file(install_.root / "current/bin/helper"), "#!/bin/sh\necho 1.9.0\n");
    // Unpacked files are for their owner alone: 0700 for the program and for folders, 0600 for a
    // plain file. The share folder was made without an entry of its own and still gets 0700.
    EXPECT_EQ(testing::permission_bits(install_.root / "1.9.0/vantrel"), 0700);
    EXPECT_EQ(testing::permission_bits(install_.root / "1.9.0/share/icons/vantrel.png"), 0600);
    EXPECT_EQ(testing::permission_bits(install_.root / "1.9.0/share"), 0700);
    // The version that ran before stays until the new one has started.
    EXPECT_EQ(read_file(install_.root / "1.8.29/vantrel"), "old program");
    // The staging folder must not remain once the install has succeeded.
    EXPECT_FALSE(fs::exists(install_.staging_folder("1.9.0")));
}

// Puts one bad entry at a time into an otherwise good archive and expects the whole install to be
// refused, with the reason in the text and the folder as it was.
TEST_F(UpdateInstallTest, AnEntryThatWouldLandOutsideFailsTheWholeInstall) {
    // The folder really exists, so an entry that got out would find a place to land and would be
    // seen by the is_empty check.
    fs::create_directories(folder_ / "outside");
    const auto before = listing();
    struct Case {
        const char* what;
        ArchiveEntry bad;
        const char* expected;
    };
    // In "lib/../../x" the first step up only undoes "lib" and the second leaves the folder, so
    // looking at the start of a name is not enough. The expected texts are parts of the messages.
    const Case cases[] = {
        {"a parent step", {.name = "../x", .content = "escaped"}, "leaves the install folder"},
        {"a parent step inside", {.name = "lib/../../x", .content = "escaped"}, "leaves the install folder"},
        {"an absolute path",
         {.name = (folder_ / "outside/x").string(), .content = "escaped"},
         "leaves the install folder"},
        {"a link out by parent steps",
         {.name = "out", .type = AE_IFLNK, .link = "../../outside"},
         "points out of the install folder"},
        {"a link to an absolute path",
         {.name = "out", .type = AE_IFLNK, .link = "/etc/passwd"},
         "points out of the install folder"},
        {"a hard link out", {.name = "hard", .hardlink = "../../outside/x"}, "hard link"},
        {"a character device", {.name = "null", .type = AE_IFCHR}, "no devices"},
        {"a FIFO", {.name = "pipe", .type = AE_IFIFO}, "no devices"},
        {"a name given twice", {.name = "./vantrel", .content = "again"}, "names it twice"},
        {"no program", {.name = "vantrel", .type = AE_IFDIR}, "holds no program"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        std::vector<ArchiveEntry> entries;
        // The last case brings its own "vantrel", as a folder. With the usual program in front it
        // would be refused as a name given twice and never reach the check for a program. The
        // string_view makes this a comparison of texts and not of pointers.
        if (std::string_view(item.expected) != "holds no program") entries.push_back(program_entry());
        // A good entry on each side of the bad one: files have already been unpacked when the
        // refusal comes, so the clean-up has something to remove, and the entry after it must not
        // appear either.
        entries.push_back({.name = "share/readme", .content = "before the bad entry"});
        entries.push_back(item.bad);
        entries.push_back({.name = "share/after", .content = "after the bad entry"});
        write_tar_gz(archive_, entries);
        auto installed = install_update(install_, archive_, "1.9.0");
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(item.expected), std::string::npos) << installed.error();
        expect_untouched(before);
        EXPECT_TRUE(fs::is_empty(folder_ / "outside"));
    }
}

// The link alone is acceptable, as its target "real" stays inside. The refusal has to come from
// the later name "lib/x", so the order of the entries in the archive matters.
TEST_F(UpdateInstallTest, AnEntryWritingThroughAnEarlierLinkIsRefused) {
    fs::create_directories(folder_ / "outside");
    const auto before = listing();
    // "lib" is a link inside the folder; a later name that goes through it is refused.
    write_tar_gz(archive_, {program_entry(),
                            {.name = "real", .type = AE_IFDIR},
                            {.name = "lib", .type = AE_IFLNK, .link = "real"},
                            {.name = "lib/x", .content = "through the link"}});
    auto installed = install_update(install_, archive_, "1.9.0");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("passes through a link"), std::string::npos) << installed.error();
    expect_untouched(before);
}

TEST_F(UpdateInstallTest, ABrokenArchiveFailsAndLeavesNothing) {
    const auto before = listing();
    write_tar_gz(archive_, {program_entry(), {.name = "big", .content = std::string(200'000, 'b')}});
    const std::string whole = read_file(archive_);
    // Half of the compressed file ends in the middle of the stream, as an interrupted download
    // would.
    write_file(archive_, whole.substr(0, whole.size() / 2));
    auto installed = install_update(install_, archive_, "1.9.0");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("archive"), std::string::npos) << installed.error();
    expect_untouched(before);
}

// A header whose checksum is wrong is unusable (libarchive says "retry"):
// the install fails on it, naming the damage, and nothing is left.
TEST_F(UpdateInstallTest, AnEntryWithADamagedHeaderFailsTheInstall) {
    const auto before = listing();
    const std::string content = "#!/bin/sh\necho 1.9.0\n";
    write_tar_gz(archive_, {program_entry(content), {.name = "lib/data", .content = "data"}});
    const fs::path tar = folder_ / "update.tar";
    // The header has to be edited in the plain tar, because a change in the compressed bytes would
    // break the gzip stream instead. The test needs the gzip command for this and for packing
    // again.
    ASSERT_EQ(std::system(fmt::format("gzip -dc '{}' > '{}'", archive_.string(), tar.string()).c_str()), 0);
    std::string bytes = read_file(tar);
    // The second header follows the first and its data, in 512-byte blocks;
    // its checksum field is at 148.
    const std::size_t second = 512 + (content.size() + 511) / 512 * 512;
    ASSERT_GT(bytes.size(), second + 512);
    // A header begins with the entry's name, so this confirms that the computed offset is right
    // before anything is overwritten.
    ASSERT_EQ(bytes.substr(second, 8), "lib/data");
    // The field now reads as 1 in octal. The real sum cannot be that small, since the field's own
    // eight bytes are counted as spaces, which alone gives 256.
    bytes.replace(second + 148, 7, "0000001");
    write_file(tar, bytes);
    // The rewritten tar goes back under the archive's name, now inside an intact gzip stream, so
    // only the header is left to fail.
    ASSERT_EQ(std::system(fmt::format("gzip -nc '{}' > '{}'", tar.string(), archive_.string()).c_str()), 0);

    auto installed = install_update(install_, archive_, "1.9.0");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("damaged entry"), std::string::npos) << installed.error();
    expect_untouched(before);
}

// Damage anywhere in the compressed stream: every failure is a text (the
// library may have none of its own for it), nothing is thrown, nothing left.
TEST_F(UpdateInstallTest, ACorruptGzipStreamFailsWithATextAndLeavesNothing) {
    const auto before = listing();
    write_tar_gz(archive_, {program_entry(), {.name = "big", .content = std::string(20'000, 'b')}});
    const std::string whole = read_file(archive_);
    // Starts after the 10 bytes of the fixed gzip header and tries about a hundred places. The
    // lower bound of 1 keeps the loop moving when the file has fewer than 97 bytes.
    for (std::size_t at = 10; at < whole.size(); at += std::max<std::size_t>(1, whole.size() / 97)) {
        // Two kinds of damage at each place: the file cut there, or 16 bytes overwritten with
        // 0xff. The min keeps the start of the tail within the string, as substr throws beyond its
        // end. With 300 bytes and at = 295 the tail is empty and the result is 311 bytes long.
        for (const std::string& damaged : {whole.substr(0, at), whole.substr(0, at) + std::string(16, '\xff') +
                                                                    whole.substr(std::min(whole.size(), at + 16))}) {
            SCOPED_TRACE(at);
            write_file(archive_, damaged);
            std::expected<void, std::string> installed;
            EXPECT_NO_THROW(installed = install_update(install_, archive_, "1.9.0"));
            // Damage that does not affect the unpacked files may go unnoticed, and then the
            // install counts as good. The state of SetUp must be restored by hand, or the next
            // round would start with 1.9.0 as the current version.
            if (installed) {
                EXPECT_EQ(install_.current_version(), "1.9.0");
                fs::remove_all(install_.root / "1.9.0");
                // The link has to go before it can be made again, because creating a link fails
                // when the name is taken.
                fs::remove(install_.current_link());
                fs::create_directory_symlink("1.8.29", install_.current_link());
                continue;
            }
            EXPECT_FALSE(installed.error().empty());
            expect_untouched(before);
        }
    }
}

TEST_F(UpdateInstallTest, InstallingTheCurrentVersionAgainChangesNothing) {
    // The program in this archive has another content, so unpacking it over the installed version
    // would show in the last check. The call still reports success.
    write_tar_gz(archive_, {program_entry("other")});
    ASSERT_TRUE(install_update(install_, archive_, "1.8.29"));
    EXPECT_EQ(read_file(install_.current_program()), "old program");
}

// A 64 KiB tmpfs as the data folder (root only: the suite runs as root in CI).
class SmallTmpfs {
public:
    // Without root, or when the mount fails, mounted_ stays false and the constructor reports
    // nothing; the test has to ask mounted() before it uses root().
    SmallTmpfs() {
        if (::geteuid() != 0) return;
        fs::create_directories(folder_ / "mnt");
        mounted_ = ::mount("tmpfs", (folder_ / "mnt").c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    // The body runs before the members are destroyed, so the tmpfs is detached before folder_ is
    // cleaned up. MNT_DETACH takes it out of the tree even if something in it is still in use.
    ~SmallTmpfs() {
        if (mounted_) ::umount2((folder_ / "mnt").c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    fs::path root() const { return folder_ / "mnt"; }

private:
    ScratchFolder folder_{"vantrel-small-tmpfs-"};
    bool mounted_ = false;
};

TEST(UpdateInstallFullDisk, AFullDataFolderFailsTheInstallAndKeepsTheRunningVersion) {
    SmallTmpfs tmpfs;
    if (!tmpfs.mounted()) {
        // Where this variable is set, a missing tmpfs is a failure, so the test cannot drop out of
        // such a run as a skip.
        if (std::getenv("VANTREL_REQUIRE_FIXTURES")) FAIL() << "cannot mount a small tmpfs";
        GTEST_SKIP() << "a small tmpfs needs root";
    }
    // The archive is kept off the tmpfs: its noise hardly compresses, so the file alone would
    // already be larger than 64 KiB.
    ScratchFolder elsewhere;
    const auto install = InstallFolder::in_data_folder(tmpfs.root());
    fs::create_directories(install.root / "1.8.29");
    write_file(install.root / "1.8.29" / "vantrel", "old program");
    fs::create_directory_symlink("1.8.29", install.current_link());
    // Random bytes do not compress: 200 KB unpacked cannot fit in 64 KiB.
    std::string noise(200'000, '\0');
    std::uint32_t state = 12345;
    // A linear congruential generator with a fixed seed, so every run gets the same bytes. The
    // unsigned 32-bit arithmetic wraps by definition, and the shift takes the top eight bits
    // because the low ones repeat after short periods.
    for (auto& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    write_tar_gz(elsewhere / "u.tar.gz", {program_entry(), {.name = "lib/big", .content = noise}});

    auto installed = install_update(install, elsewhere / "u.tar.gz", "1.9.0");
    ASSERT_FALSE(installed);
    // This is the system's own text for a full disk, so the message must carry the cause of the
    // failed write and not only say that unpacking failed.
    EXPECT_NE(installed.error().find("No space left on device"), std::string::npos) << installed.error();
    EXPECT_EQ(install.current_version(), "1.8.29");
    EXPECT_EQ(read_file(install.current_program()), "old program");
    EXPECT_FALSE(fs::exists(install.staging_folder("1.9.0")));
    // Neither the staging folder nor a version folder may remain; on a full disk the leftovers
    // would also keep the space taken.
    EXPECT_FALSE(fs::exists(install.version_folder("1.9.0")));
}

TEST_F(UpdateInstallTest, AKillDuringUnpackingLeavesAPartialFolderTheNextStartRemoves) {
    // Many files, so that the child is caught mid-way.
    std::vector<ArchiveEntry> entries{program_entry()};
    for (int i = 0; i < 4000; ++i) entries.push_back({.name = "data/f" + std::to_string(i), .content = "x"});
    write_tar_gz(archive_, entries);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors and no exit handlers; otherwise it
    // could remove the scratch folder the parent still uses or report test results a second time.
    if (child == 0) {
        (void)install_update(install_, archive_, "1.9.0");
        ::_exit(0);
    }
    // Once this file exists, the child is some way into the archive, with nearly 4000 entries
    // still to come, so the kill falls in the middle of the unpacking.
    const auto staging_file = install_.staging_folder("1.9.0") / "data" / "f10";
    // Waits for 2000 rounds of at least 1 ms, about two seconds, so a child that never gets this
    // far cannot hang the test.
    for (int i = 0; i < 2000 && !fs::exists(staging_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that had already finished would have exited normally; the test would then prove
    // nothing about a kill and must stop here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before it could be killed";
    // SIGKILL leaves the child no chance to clean up, so the partial folder is still there, and
    // `current` has not moved because that happens only after the unpacking.
    ASSERT_TRUE(fs::exists(install_.staging_folder("1.9.0")));
    EXPECT_EQ(install_.current_version(), "1.8.29");

    // The next start, still the old version.
    const auto report = tidy_install_folder(install_, install_.root / "1.8.29" / "vantrel");
    // The partial folder is counted apart from the versions. The installed 1.8.29 is the one
    // running and is kept.
    EXPECT_EQ(report.partial_removed, 1);
    EXPECT_EQ(report.versions_removed, 0);
    EXPECT_FALSE(fs::exists(install_.staging_folder("1.9.0")));
    EXPECT_EQ(read_file(install_.current_program()), "old program");
}

// tidy_install_folder is told which program is running and removes an old version only if that
// program is the current one. The three calls go through the old program, one from outside and the
// new one, on the same folder.
TEST_F(UpdateInstallTest, TheOldVersionGoesOnlyOnceTheNewOneHasStarted) {
    write_tar_gz(archive_, {program_entry()});
    ASSERT_TRUE(install_update(install_, archive_, "1.9.0"));

    // The old program started again (the restart did not happen): both stay.
    auto report = tidy_install_folder(install_, install_.root / "1.8.29" / "vantrel");
    EXPECT_EQ(report.versions_removed, 0);
    EXPECT_TRUE(fs::exists(install_.root / "1.8.29"));
    // A program outside the install folder (a system install) removes nothing either.
    report = tidy_install_folder(install_, folder_ / "elsewhere" / "vantrel");
    EXPECT_EQ(report.versions_removed, 0);

    // The new one started, through the link as the desktop entries start it.
    report = tidy_install_folder(install_, install_.current_program());
    EXPECT_EQ(report.versions_removed, 1);
    EXPECT_FALSE(fs::exists(install_.root / "1.8.29"));
    EXPECT_TRUE(fs::exists(install_.current_program()));
}

// The program of the Debian package (or a build) and an update installed for
// this user: the newer one runs.
class NewerUpdateTest : public ::testing::Test {
protected:
    // There is no `current` link at the start, which the first check of
    // ThePackageRunsItselfWhenNoUpdateIsAboveIt relies on.
    void SetUp() override {
        fs::create_directories(install_.root);
        fs::create_directories(packaged_.parent_path());
        write_file(packaged_, "packaged program");
    }

    // Builds an installed version by hand, without an archive, and points `current` at it.
    // Versions from earlier calls stay in place, so calling it again moves the link as an update
    // would.
    void install_version(const std::string& version, bool executable = true) {
        fs::create_directories(install_.version_folder(version));
        const auto program = install_.version_folder(version) / "vantrel";
        write_file(program, "#!/bin/sh\n");
        // Set explicitly in both cases, so the result does not depend on the mode write_file
        // leaves. Without the execute bit the file is there but cannot be started.
        fs::permissions(program, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        // Removing a link that does not exist is not an error, so the first call works as well;
        // the link must be gone before the new one is made.
        fs::remove(install_.current_link());
        fs::create_directory_symlink(version, install_.current_link());
    }

    ScratchFolder folder_;
    InstallFolder install_ = InstallFolder::in_data_folder(folder_ / "data");
    // Lies outside the data folder, which is what marks this program as not belonging to the
    // install folder.
    fs::path packaged_ = folder_ / "usr/bin/vantrel";
};

TEST_F(NewerUpdateTest, AnUpdateAboveThePackagesVersionRunsThroughCurrent) {
    install_version("1.9.0");
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), install_.current_program());
    // Versions compare as versions, not as texts.
    install_version("1.8.100");
    // The last part counts as the number 100, which is above 29; as text, "1.8.100" would sort
    // before "1.8.29".
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), install_.current_program());
}

TEST_F(NewerUpdateTest, ThePackageRunsItselfWhenNoUpdateIsAboveIt) {
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), std::nullopt);  // no current yet
    install_version("1.8.29");
    // The same version is not above, so the package goes on running itself.
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), std::nullopt);
    install_version("1.8.3");
    // 3 is below 29, although "1.8.3" would sort after "1.8.29" as text.
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), std::nullopt);
    // Nothing there to run, or nothing runnable.
    install_version("1.9.0", false);
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), std::nullopt);
    fs::remove(install_.current_link());
    // No folder 2.0.0 was ever made, so the link leads nowhere, and a higher version number alone
    // must not be enough.
    fs::create_directory_symlink("2.0.0", install_.current_link());
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), std::nullopt);
    // A "version" whose program leads back out of the folder would only
    // start the package's program again.
    fs::create_directories(install_.version_folder("3.0.0"));
    // The packaged program is made executable first, so the refusal below cannot be put down to a
    // missing execute bit and must come from where the link leads.
    fs::permissions(packaged_, fs::perms::owner_all);
    fs::create_symlink(packaged_, install_.version_folder("3.0.0") / "vantrel");
    fs::remove(install_.current_link());
    fs::create_directory_symlink("3.0.0", install_.current_link());
    EXPECT_EQ(newer_update_than(install_, "1.8.29", packaged_), std::nullopt);
}

TEST_F(NewerUpdateTest, AProgramOfTheInstallFolderNeverHandsOver) {
    install_version("1.8.29");
    // The path is formed before 1.9.0 is installed and names the version folder directly, so it
    // still means the old program after `current` has moved.
    const auto running = install_.version_folder("1.8.29") / "vantrel";
    install_version("1.9.0");
    // Its own restart follows the link instead.
    EXPECT_EQ(newer_update_than(install_, "1.8.29", running), std::nullopt);
    // The same holds for a program started through the link: its place in the install folder
    // decides, even though the version passed in is below the installed 1.9.0.
    EXPECT_EQ(newer_update_than(install_, "1.8.29", install_.current_program()), std::nullopt);
}

}  // namespace
}  // namespace vantrel::config
