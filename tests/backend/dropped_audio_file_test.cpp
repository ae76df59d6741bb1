/*
 * Checks which dropped files are read and what error text each refusal gives. The fixture fills a
 * scratch folder with real files, links and folders, and the rows send their paths through the
 * command's reply function, which gives either the bytes as a JSON array or an error. Further
 * tests go one level down to the reader with its sink and to the extension rule. The last ones
 * cover the gate in front of the command: a path must belong to the latest drop before its file is
 * looked at.
 */
#include "backend/dropped_audio_file.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "commands/dropped_file_command.h"
#include "support/audio_test_utils.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::backend {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScratchFolder;
using testing::write_file;

const std::string kAllowed = R"(["wav", "mp3", "m4a", "mp4", "webm", "ogg", "flac", "aac", "opus"])";

// The file is extended without writing data, so 500 MiB costs almost no time. The path goes to a
// shell inside single quotes and must not contain one itself. A failed ASSERT returns from this
// helper only, not from its caller.
void make_sized_file(const fs::path& path, std::uint64_t size) {
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(size) + " '" + path.string() + "'").c_str()), 0);
}

std::string as_other_user(const std::function<std::string()>& body);

// The real files every row refers to.
class DroppedAudioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Readable by the unprivileged user of the read-failure row.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        // The length is passed because the first byte is NUL: without it the string would end at
        // once and the file would be empty.
        write_file(dir_ / "Meeting.M4A", std::string("\x00\x01\x7f\x80\xff", 5));
        write_file(dir_ / "empty.ogg", "");
        write_file(dir_ / "notes.txt", "not audio");
        write_file(dir_ / "no_extension", "x");
        write_file(dir_ / ".wav", "x");
        write_file(dir_ / "archive.", "x");
        fs::create_directory(dir_ / "audio.wav");
        make_sized_file(dir_ / "huge.wav", MAX_DROP_FILE_BYTES + 1);
        // The target comes first and the link second. Names and targets disagree on purpose, so a
        // check made on the link's own name would give another result than one made on its target.
        fs::create_symlink(dir_ / "notes.txt", dir_ / "disguised.wav");
        fs::create_symlink(dir_ / "Meeting.M4A", dir_ / "link-to-audio.txt");
        fs::create_symlink(dir_ / "gone.wav", dir_ / "dangling.wav");
        fs::create_symlink(dir_ / "audio.wav", dir_ / "folder-link.mp3");
        write_file(dir_ / "locked.wav", "secret");
        // Permissions go last, since the file could not be opened for writing afterwards by an
        // ordinary user.
        fs::permissions(dir_ / "locked.wav", fs::perms::none);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    ScratchFolder dir_;
};

TEST_F(DroppedAudioFileTest, EachCheckInItsOrderWithItsText) {
    struct Row {
        std::string name;
        std::string expected;  // the error, or "ok"
        bool other_user = false;
    };
    // The extension is quoted as the check sees it, without its dot and in lower case; a name
    // without one shows as ''.
    auto extension = [](const std::string& ext) {
        return "Extension non supportée: '" + ext + "' (autorisées: " + kAllowed + ")";
    };
    const std::vector<Row> rows = {
        {"absent.wav", "Fichier introuvable: " + path("absent.wav")},
        {"dangling.wav", "Fichier introuvable: " + path("dangling.wav")},
        {"audio.wav", "Path n'est pas un fichier: " + path("audio.wav")},
        {"folder-link.mp3", "Path n'est pas un fichier: " + path("folder-link.mp3")},
        {"notes.txt", extension("txt")},
        {"no_extension", extension("")},
        {".wav", extension("")},
        {"archive.", extension("")},
        {"disguised.wav", extension("txt")},  // the link's target is checked, not its name
        {"huge.wav", "Fichier trop volumineux: 524288001 bytes (max 524288000)"},
        {"locked.wav", "read failed: Permission denied (os error 13)", true},
        {"Meeting.M4A", "ok"},
        {"link-to-audio.txt", "ok"},
        {"empty.ogg", "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Success is folded into "ok" so that one string comparison serves both outcomes and the
        // result can travel back from a child process as text.
        auto read = [&] {
            auto reply = commands::dropped_audio_file_reply(path(row.name));
            return reply ? std::string("ok") : reply.error();
        };
        EXPECT_EQ(row.other_user ? as_other_user(read) : read(), row.expected);
    }
    // Bytes come out as unsigned numbers: 0x80 and 0xff must be 128 and 255, not negative values.
    EXPECT_EQ(*commands::dropped_audio_file_reply(path("Meeting.M4A")), json::array({0, 1, 127, 128, 255}));
    EXPECT_EQ(*commands::dropped_audio_file_reply(path("empty.ogg")), json::array());
    EXPECT_EQ(commands::dropped_audio_file_reply("").error(), "Fichier introuvable: ");
    // A path with a NUL inside is reported whole, not cut at the NUL: 21 bytes of message plus the
    // 6 of the path make the 27 given here.
    EXPECT_EQ(commands::dropped_audio_file_reply(std::string("a\0.wav", 6)).error(),
              std::string("Fichier introuvable: a\0.wav", 27));
}

// The limit is inclusive: 524288000 bytes pass, while one byte more is refused in the table above.
TEST_F(DroppedAudioFileTest, AFileOfExactlyTheLimitIsReadWhole) {
    make_sized_file(dir_ / "limit.flac", MAX_DROP_FILE_BYTES);
    std::uint64_t announced = 0;
    std::uint64_t received = 0;
    bool all_zero = true;
    DroppedFileSink sink{[&](std::uint64_t size) { announced = size; },
                         [&](std::span<const std::uint8_t> piece) {
                             received += piece.size();
                             // Looking at both ends of each piece avoids scanning 500 MiB. It
                             // relies on pieces never being empty, as front() and back() need an
                             // element.
                             all_zero = all_zero && piece.front() == 0 && piece.back() == 0;
                         }};
    auto read = read_dropped_audio_file(path("limit.flac"), sink);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(announced, MAX_DROP_FILE_BYTES);
    EXPECT_EQ(received, MAX_DROP_FILE_BYTES);
    EXPECT_TRUE(all_zero);
}

// Dots in folder names do not count, and a dot that opens the name starts no extension: ".wav" has
// none, but in "..wav" the second dot does. Lower-casing reaches beyond ASCII, as Ä shows.
TEST(DropExtensionTest, TheLastDotOfTheFinalComponentLowerCased) {
    EXPECT_EQ(drop_extension("/a.b/Meeting.M4A"), "m4a");
    EXPECT_EQ(drop_extension("/a.b/c"), "");
    EXPECT_EQ(drop_extension("/x/.wav"), "");
    EXPECT_EQ(drop_extension("/x/..wav"), "wav");
    EXPECT_EQ(drop_extension("/x/a.tar.OPUS"), "opus");
    EXPECT_EQ(drop_extension("/x/son.WÄV"), "wäv");
    EXPECT_EQ(drop_extension("/x/a.\xff"), "") << "an extension that is not UTF-8 counts as none";
}

// The command through the real harness, which has no window to drop on: a
// path the page names, a file of the user's that nobody dropped, is not
// read, whatever the file is.
TEST_F(DroppedAudioFileTest, TheHarnessReadsNoFileThatWasNotDropped) {
    testing::HarnessProcess harness;
    // An existing audio file, a link to a text file and a missing file all get the same answer, so
    // the refusal comes before the disk checks and does not reveal whether the path exists.
    for (const std::string name : {"Meeting.M4A", "disguised.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(harness.call("read_dropped_audio_file", {{"path", path(name)}}),
                  (json{{"err", "Fichier non déposé sur la fenêtre: " + path(name)}}));
    }
    EXPECT_EQ(harness.finish(), 0);
}

// The command's check: the paths of the last drop, byte for byte.
TEST(DroppedPathsTest, OnlyThePathsOfTheLastDropAreTaken) {
    commands::remember_dropped_paths({"/home/marie/a.wav", "/home/marie/b.mp3"});
    EXPECT_TRUE(commands::is_dropped_path("/home/marie/a.wav"));
    EXPECT_TRUE(commands::is_dropped_path("/home/marie/b.mp3"));
    EXPECT_FALSE(commands::is_dropped_path("/home/marie/c.wav"));
    // This names the same file as the remembered path, yet is refused: paths are compared as text
    // and not normalised.
    EXPECT_FALSE(commands::is_dropped_path("/home/marie/./a.wav"));
    EXPECT_FALSE(commands::is_dropped_path("/home/marie/a.wav/"));
    // A new drop replaces the earlier list instead of adding to it, and an empty one clears it.
    commands::remember_dropped_paths({"/home/marie/c.wav"});
    EXPECT_FALSE(commands::is_dropped_path("/home/marie/a.wav"));
    EXPECT_TRUE(commands::is_dropped_path("/home/marie/c.wav"));
    commands::remember_dropped_paths({});
    EXPECT_FALSE(commands::is_dropped_path("/home/marie/c.wav"));
    EXPECT_FALSE(commands::is_dropped_path(""));
}

// Runs `body` in a child process as an unprivileged user, so that file
// permissions apply even when the tests run as root.
std::string as_other_user(const std::function<std::string()>& body) {
    return testing::text_from_child([&] {
        // The group must change first, because after setuid the process no longer has the right to
        // change it. A process that is not root runs the body as it is. If the change fails, the
        // returned text matches no expected row, so the test fails instead of passing as root.
        return (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0))
                   ? body()
                   : std::string("cannot drop privileges");
    });
}

}  // namespace
}  // namespace vantrel::backend
