// The diagnostic export built from real files in a scratch data folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "app/log_export.h"
#include "app/utc_time.h"
#include "support/scratch_folder.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::write_file;

// A list that was obtained but is empty, with no default name. This differs from a list that could
// not be obtained, which carries an error text instead of a vector.
const AudioInputsReport kNoDevice{std::nullopt, std::vector<std::string>()};

// Each test gets its own data folder with a logs folder inside. build_log_export receives the logs
// folder alone, so the recorder log and queue.json that the tests write one level up have to be
// found through its parent.
class LogExportTest : public ::testing::Test {
protected:
    // The folder must exist before an export, because a logs folder that cannot be listed fails
    // the whole export. root_ is already built when this body runs, although it is declared last.
    LogExportTest() { fs::create_directories(logs_dir()); }
    fs::path data_dir() const { return root_ / "vantrel-desktop"; }
    fs::path logs_dir() const { return data_dir() / "logs"; }

    std::string exported(const AudioInputsReport& audio = kNoDevice) {
        auto text = build_log_export(logs_dir(), audio, std::chrono::system_clock::now());
        // The streamed operand is evaluated on failure only, which matters because error() may not
        // be called on a result that holds a value.
        EXPECT_TRUE(text.has_value()) << text.error();
        return text.value_or("");
    }
    // The text between two section titles.
    std::string section(const std::string& text, const std::string& title, const std::string& next) {
        // The search for the next title starts at this one, so an earlier match cannot end the
        // section. With a 4-character title at 10 and the next one at 30, the text returned starts
        // at 14 and is 16 characters long.
        auto from = text.find(title);
        auto to = text.find(next, from);
        EXPECT_NE(from, std::string::npos) << title;
        EXPECT_NE(to, std::string::npos) << next;
        return text.substr(from + title.size(), to - from - title.size());
    }
    // The line feed after the title and the blank line before the next title belong to the two
    // markers, so what comes back is the bare body and can be compared exactly.
    std::string recorder_section(const std::string& text) {
        return section(text, "===== RECORDER LOGS (vantrel_recorder.log) =====\n", "\n\n===== QUEUE STATE");
    }
    std::string queue_section(const std::string& text) {
        return section(text, "===== QUEUE STATE (queue.json — tokens masqués) =====\n", "\n\n===== AUDIO DEVICES");
    }

    ScratchFolder root_;
};

TEST_F(LogExportTest, TheHeaderNamesTheTimeWithItsOffsetTheVersionTheSystemAndTheFolders) {
    const std::string text = exported();
    // The fraction may be absent or have 3, 6 or 9 digits, since the export is stamped with the
    // real clock.
    const std::regex header(
        "# Vantrel Desktop logs export — \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?"
        "[+-]\\d\\d:\\d\\d\n# App version: 1\\.8\\.29\n# OS: linux x86_64\n");
    // match_continuous ties the pattern to the first character of the text but lets the rest of
    // the export follow it.
    EXPECT_TRUE(std::regex_search(text, header, std::regex_constants::match_continuous)) << text;
    EXPECT_NE(text.find("# Logs dir: \"" + logs_dir().string() + "\"\n# App data dir: \"" + data_dir().string() +
                        "\"\n\n===== FRONTEND LOGS (vantrel-YYYY-MM-DD.log) =====\n"),
              std::string::npos)
        << text;
}

TEST_F(LogExportTest, LocalTimesCarryTheirOffsetAndTheFewestFractionDigits) {
    // POSIX zone strings count westwards, so -1:30 means one and a half hours east of UTC and
    // midnight UTC reads 01:30. tzset makes the C library take up the changed variable.
    testing::ScopedEnv zone("TZ", "XYZ-1:30");
    tzset();
    const UtcTime at(std::chrono::sys_days{std::chrono::year{2025} / 3 / 7});
    EXPECT_EQ(format_rfc3339_local(at), "2025-03-07T01:30:00+01:30");
    EXPECT_EQ(format_rfc3339_local(at + std::chrono::milliseconds(500)), "2025-03-07T01:30:00.500+01:30");
    // Seven nanoseconds need all nine digits, while 500 milliseconds above stop at three and a
    // whole second has no fraction.
    EXPECT_EQ(format_rfc3339_local(at + std::chrono::nanoseconds(7)), "2025-03-07T01:30:00.000000007+01:30");
    // Five hours west moves midnight of 7 March back to 19:00 on 6 March, so the date has to
    // change along with the hour.
    testing::ScopedEnv west("TZ", "ABC5");
    tzset();
    EXPECT_EQ(format_rfc3339_local(at), "2025-03-06T19:00:00-05:00");
}

TEST_F(LogExportTest, DailyFilesComeInNameOrderDecodedLeniently) {
    // The second day is written before the first, so that creation order alone would not give the
    // expected result.
    write_file(logs_dir() / "vantrel-2024-01-02.log", "deux\n");
    write_file(logs_dir() / "vantrel-2024-01-01.log", "un é\n");
    // The explicit length keeps the bytes after the embedded NUL, which would otherwise end the
    // literal. Each of the two invalid bytes becomes a three-byte U+FFFD, so these 21 bytes come
    // out as 25.
    write_file(logs_dir() / "vantrel-2024-01-03.log", std::string("coupé \xff\xc3 fin\n\0zéro\n", 21));
    write_file(logs_dir() / "Vantrel-x.log", "capitals are not daily files\n");
    write_file(logs_dir() / "vantrel-x.LOG", "neither\n");
    write_file(logs_dir() / "other.txt", "nor this\n");
    // A folder whose name fits the pattern is listed like a file, and its read error takes the
    // place of its content instead of failing the export.
    fs::create_directory(logs_dir() / "vantrel-d.log");
    const std::string text = exported();
    EXPECT_EQ(section(text, "===== FRONTEND LOGS (vantrel-YYYY-MM-DD.log) =====\n", "\n\n===== RECORDER LOGS"),
              "\n--- vantrel-2024-01-01.log ---\nun é\n"
              "\n--- vantrel-2024-01-02.log ---\ndeux\n"
              "\n--- vantrel-2024-01-03.log ---\n" +
                  std::string("coupé \xEF\xBF\xBD\xEF\xBF\xBD fin\n\0zéro\n", 25) +
                  "\n--- vantrel-d.log ---\n(lecture échouée : Is a directory (os error 21))\n");
}

TEST_F(LogExportTest, OnlyTheRecorderLogsLastMegabyteIsKeptFromALineStart) {
    // The limit is a decimal megabyte, not 1,048,576 bytes; a file of exactly this size is still
    // shown whole and without the notice.
    const std::string mb(1'000'000, 'y');
    struct Case {
        const char* name;
        std::string content;
        std::string section;
    };
    std::string accents;
    // Each é takes two bytes, so this is 1,000,000 bytes without a line feed.
    for (int i = 0; i < 500'000; ++i) accents += "é";
    // The cut is at the total size minus 1,000,000, and the text then starts after the next line
    // feed. For 1,000,011 bytes the cut is at offset 11, inside the é at 10 and 11; the line feed
    // at 12 makes the text start with "suite". Without a line feed the text starts at the cut,
    // less the half character there: offset 2 is the second byte of the first é, which is dropped.
    const Case cases[] = {
        {"exactly 1,000,000 bytes", mb, mb},
        {"1,000,001 bytes", "x\n" + std::string(999'999, 'y'),
         "(fichier tronqué à 1 MB ; total réel : 1000001 bytes — on garde la fin)\n" + std::string(999'999, 'y')},
        // The cut falls on the second byte of the "é".
        {"a cut inside a character", "début\n" + std::string(3, 'a') + "é\nsuite\n" + std::string(999'992, 'z'),
         "(fichier tronqué à 1 MB ; total réel : 1000011 bytes — on garde la fin)\nsuite\n" +
             std::string(999'992, 'z')},
        {"no line feed in the last megabyte", "x" + accents + "y",
         "(fichier tronqué à 1 MB ; total réel : 1000002 bytes — on garde la fin)\n" + accents.substr(2) + "y"},
        {"a stray byte", "ok \xfe ok\n", "ok \xEF\xBF\xBD ok\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(data_dir() / "vantrel_recorder.log", c.content);
        EXPECT_EQ(recorder_section(exported()), c.section);
    }
}

TEST_F(LogExportTest, MissingAndUnreadableFilesAreSaidInTheirPlace) {
    std::string text = exported();
    EXPECT_EQ(recorder_section(text), "(fichier absent — recorder pas encore lancé ?)\n");
    EXPECT_EQ(queue_section(text), "(fichier absent — pas de job en queue)\n");
    fs::create_directory(data_dir() / "vantrel_recorder.log");
    // The queue is read strictly: one invalid byte replaces the whole section with an error,
    // whereas the log files get U+FFFD in its place.
    write_file(data_dir() / "queue.json", "{\"t\": \"\xff\"}");
    text = exported();
    EXPECT_EQ(recorder_section(text), "(lecture échouée : Is a directory (os error 21))\n");
    EXPECT_EQ(queue_section(text), "(lecture échouée : stream did not contain valid UTF-8)\n");
}

TEST_F(LogExportTest, OnlyTheStringValuesOfTokenKeysAreMasked) {
    // Text that must survive: an escaped "token" inside a title, "token" as a value or list item,
    // and null or a number under the key. An empty string is masked too, and the white space
    // around the colon is kept.
    const std::string queue =
        "[\n  {\"title\": \"Réunion \\\"token\\\"\", \"token\": \"abc\", \"nested\": {\"token\": \"a\\\"b\"},\n"
        "   \"token\" :  \"\", \"other\": \"token\", \"list\": [\"token\", \"keep\"]},\n"
        "  {\"token\": null, \"next\": \"kept\", \"token\": 12}\n]";
    write_file(data_dir() / "queue.json", queue);
    EXPECT_EQ(queue_section(exported()),
              "[\n  {\"title\": \"Réunion \\\"token\\\"\", \"token\": \"<redacted>\", \"nested\": {\"token\": "
              "\"<redacted>\"},\n"
              "   \"token\" :  \"<redacted>\", \"other\": \"token\", \"list\": [\"token\", \"keep\"]},\n"
              "  {\"token\": null, \"next\": \"kept\", \"token\": 12}\n]");
}

TEST(TokenMaskingTest, UnfinishedTextIsCopiedAsItIs) {
    struct Case {
        std::string in, out;
    };
    // Masking needs a closed string after the key; an unclosed one is copied unchanged. In the
    // last case the value is an escaped backslash, so the quote after it closes the string.
    const Case cases[] = {
        {"", ""},
        {"no key at all, accents é", "no key at all, accents é"},
        {"{\"token\": \"never closed", "{\"token\": \"never closed"},
        {"{\"token\"", "{\"token\""},
        {"\"unclosed", "\"unclosed"},
        {"{\"token\":\"x\"}", "{\"token\":\"<redacted>\"}"},
        {"{\"token\": \"\\\\\"}", "{\"token\": \"<redacted>\"}"},
    };
    for (const auto& c : cases) {
        // The text already in the output must stay, as the function appends to it.
        std::string out = "prefix|";
        append_masking_tokens(out, c.in);
        EXPECT_EQ(out, "prefix|" + c.out) << c.in;
    }
}

TEST_F(LogExportTest, TheAudioSectionListsTheMicrophones) {
    struct Case {
        AudioInputsReport audio;
        std::string section;
    };
    // The default name and the list are reported independently. When the list fails, its error
    // line also replaces the "Available inputs" heading.
    const Case cases[] = {
        {{"Micro", std::vector<std::string>{"Micro", "Casque"}},
         "Default input: Micro\nAvailable inputs:\n  - Micro\n  - Casque\n"},
        {kNoDevice, "Default input: (aucun)\nAvailable inputs:\n"},
        {{std::nullopt, std::unexpected(std::string("Connection refused"))},
         "Default input: (aucun)\n(input_devices failed: Connection refused)\n"},
    };
    for (const auto& c : cases) {
        const std::string text = exported(c.audio);
        const std::string title = "\n\n===== AUDIO DEVICES =====\n";
        // This is the last section, so it is taken up to the end of the export, which also shows
        // that nothing follows it.
        EXPECT_EQ(text.substr(text.find(title) + title.size()), c.section);
    }
}

TEST_F(LogExportTest, ALogsFolderThatCannotBeListedFailsTheExport) {
    // Unlike a single unreadable file, this leaves no export at all, just an error that names the
    // step and the system's reason.
    auto text = build_log_export(root_ / "missing/logs", kNoDevice, std::chrono::system_clock::now());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "read_dir logs/ failed: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vantrel::app
