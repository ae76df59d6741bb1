/*
 * Pins down how the desktop preferences are written to and read from preferences.json. Saving
 * encodes the record, sets aside a file that does not read, and replaces the old file as a whole;
 * loading never fails and falls back to a default record. parse_preferences_text and
 * read_preferences expose the reasons that loading hides. Expected bytes come from golden files,
 * and each test works in its own scratch folder, so tests share no state. Tests of a full disk or
 * a user without an account need root and are skipped otherwise.
 */
#include "app/preferences.h"

#include <sys/mount.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "app/text_case.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

// Read from the source tree through a path fixed at build time, so the tests do not depend on the
// working folder. A change to the written form means changing these files too.
std::string golden(const std::string& name) {
    return read_file(fs::path(VANTREL_SOURCE_DIR) / "tests/app/golden" / name);
}

// The record of tests/app/golden/preferences_full.json: every field away
// from its default, texts that need escaping, numbers at their limits.
DesktopPreferences full_record() {
    DesktopPreferences p;
    // Quotes and a backslash need escapes, while the accent and the emoji are expected as plain
    // UTF-8.
    p.preferred_mic = "Micro \"USB\" \\ Jabra Évolution 🎙️";
    p.close_to_tray = false;
    p.notifications_enabled = false;
    // The largest value of a u32, 2^32 - 1; one more is refused by the reader, as the table of
    // invalid texts shows.
    p.notification_cooldown_secs = 4294967295u;
    p.dnd_enabled = true;
    p.dnd_start_hour = 22;
    p.dnd_end_hour = 24;
    p.detection_whitelist = std::vector<std::string>{"Zoom", "Microsoft Teams", "Google Meet"};
    // A tab and the control character \x01 may not stand in JSON text unescaped.
    p.silenced_apps = {"Slack", "Équipe\tRéunion\x01"};
    p.snoozed_until_ms = {{"zoom", 1735689600000}, {"équipe", -1}};
    // Both ends of the signed 64-bit range, plus a key with an empty list, which must not vanish.
    p.decline_history_ms = {{"teams", {1, INT64_MAX, INT64_MIN}}, {"zoom", {}}};
    p.auto_record_apps = {{"Zoom", "always"}, {"Teams", "never"}, {"Google Meet", "ask"}};
    p.floating_pill_enabled = true;
    p.floating_pill_pos_x = 1.0;
    // A fraction small enough to be written with an exponent, beside a whole number that must
    // still read back as a double.
    p.floating_pill_pos_y = 1e-7;
    p.recording_shortcut_key = "KeyR";
    p.auto_synthese_enabled = true;
    p.auto_synthese_template_id = "tpl-42";
    p.floating_pill_sounds_enabled = false;
    return p;
}

// A record built with no values is what a readable file without keys yields. It has the floating
// pill on, unlike default_preferences().
DesktopPreferences missing_keys_record() { return DesktopPreferences{}; }

// Sorted because a directory is listed in no particular order; names without their folder keep the
// comparisons short.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PreferencesFileTest, TheDefaultAndAFullRecordAreWrittenByteForByte) {
    ScratchFolder folder;
    ASSERT_TRUE(save_preferences(folder.path(), default_preferences()));
    EXPECT_EQ(read_file(folder / "preferences.json"), golden("preferences_default.json"));
    EXPECT_EQ(testing::permission_bits(folder / "preferences.json"), 0600);

    // The second save goes over the first, so this also covers the replacement of an existing
    // file.
    ASSERT_TRUE(save_preferences(folder.path(), full_record()));
    EXPECT_EQ(read_file(folder / "preferences.json"), golden("preferences_full.json"));
    EXPECT_EQ(load_preferences(folder.path()), full_record()) << "what is written reads back the same";
    EXPECT_EQ(entries(folder.path()), std::vector<fs::path>{"preferences.json"}) << "no temporary file is left";
}

TEST(PreferencesFileTest, TheCompactFormKeepsTheKeyOrderWithoutWhiteSpace) {
    // The adjacent raw strings join into one line. Empty optionals are written as null instead of
    // being left out, so every key is present in each record.
    EXPECT_EQ(encode_preferences_compact(default_preferences()),
              R"({"preferred_mic":null,"close_to_tray":true,"notifications_enabled":true,)"
              R"("notification_cooldown_secs":60,"dnd_enabled":false,"dnd_start_hour":null,"dnd_end_hour":null,)"
              R"("detection_whitelist":null,"silenced_apps":[],"snoozed_until_ms":{},"decline_history_ms":{},)"
              R"("auto_record_apps":{},"floating_pill_enabled":false,"floating_pill_pos_x":0.5,)"
              R"("floating_pill_pos_y":0.93,"recording_shortcut_key":"KeyG","auto_synthese_enabled":false,)"
              R"("auto_synthese_template_id":null,"floating_pill_sounds_enabled":true})");
    // The compact form must lose nothing either: the record at its limits comes back equal.
    EXPECT_EQ(parse_preferences_text(encode_preferences_compact(full_record())), full_record());
}

// No file and an unusable file give the default record (pill off); a file
// that reads but lacks keys fills them with the "missing key" values (pill on).
TEST(PreferencesFileTest, TheTwoSetsOfDefaults) {
    ScratchFolder folder;
    // The folder is still empty, so this is the case without a file.
    EXPECT_EQ(load_preferences(folder.path()), default_preferences());
    EXPECT_FALSE(default_preferences().floating_pill_enabled);
    EXPECT_EQ(default_recording_shortcut_key(), "KeyG");

    write_file(folder / "preferences.json", "{}");
    DesktopPreferences empty_object = load_preferences(folder.path());
    EXPECT_TRUE(empty_object.floating_pill_enabled);
    DesktopPreferences expected = default_preferences();
    expected.floating_pill_enabled = true;
    EXPECT_EQ(empty_object, expected) << "the two sets differ in floating_pill_enabled only";

    // White space around and inside the brackets does not count.
    write_file(folder / "preferences.json", "\t[ ]\r\n ");
    EXPECT_EQ(load_preferences(folder.path()), missing_keys_record()) << "an empty array reads like an empty object";

    // In array form values go to fields by position: null to preferred_mic, false to close_to_tray
    // and true to notifications_enabled. The first and third equal their defaults, so one field
    // differs, and the sixteen fields after them get their "missing key" values.
    write_file(folder / "preferences.json", "[null, false, true]");
    DesktopPreferences three = missing_keys_record();
    three.close_to_tray = false;
    EXPECT_EQ(load_preferences(folder.path()), three);

    write_file(folder / "preferences.json", R"({"dnd_enabled": true})");
    DesktopPreferences one_key = missing_keys_record();
    one_key.dnd_enabled = true;
    EXPECT_EQ(load_preferences(folder.path()), one_key);
}

TEST(PreferencesFileTest, AnArrayOfAllNineteenValuesInFieldOrderIsARecord) {
    // ordered_json keeps the order of the golden file, which is the field order, so the values
    // pushed below line up with the fields. A plain json object would sort them by key.
    auto as_object = nlohmann::ordered_json::parse(golden("preferences_full.json"));
    nlohmann::ordered_json as_array = nlohmann::ordered_json::array();
    for (const auto& [key, value] : as_object.items()) as_array.push_back(value);
    ASSERT_EQ(as_array.size(), 19u);
    EXPECT_EQ(parse_preferences_text(as_array.dump()), full_record());
    // A twentieth value makes the whole array invalid rather than being ignored, unlike an unknown
    // key in an object.
    as_array.push_back(true);
    EXPECT_EQ(parse_preferences_text(as_array.dump()).error(), "invalid length 20, expected fewer elements in array");
}

TEST(PreferencesFileTest, UnknownKeysAreSkippedAndGoneAfterTheNextSave) {
    ScratchFolder folder;
    // One unknown key holds nested objects and arrays, so the reader has to step over a whole
    // value and not just a single token.
    write_file(
        folder / "preferences.json",
        R"({"theme": {"deep": [1, {"x": null}]}, "dnd_start_hour": 24, "legacy_key": "x", "dnd_enabled": true})");
    DesktopPreferences loaded = load_preferences(folder.path());
    DesktopPreferences expected = missing_keys_record();
    expected.dnd_start_hour = 24;
    expected.dnd_enabled = true;
    EXPECT_EQ(loaded, expected) << "an hour of 24 is kept as it is";
    ASSERT_TRUE(save_preferences(folder.path(), loaded));
    std::string saved = read_file(folder / "preferences.json");
    EXPECT_EQ(saved.find("theme"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("legacy_key"), std::string::npos) << saved;
    EXPECT_EQ(entries(folder.path()), std::vector<fs::path>{"preferences.json"})
        << "a file that reads is replaced without a copy";
}

// nested(2) gives "[[]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One text that is valid JSON but not a valid record, with the exact reason that
// parse_preferences_text returns for it.
struct InvalidText {
    const char* name;
    std::string text;
    std::string reason;  // what the reader says
};

// Each of these files gives the default record, whole.
TEST(PreferencesFileTest, AnyInvalidPartMakesTheWholeFileInvalid) {
    // A number of the right kind but out of range is an "invalid value"; another kind is an
    // "invalid type". 60.0 and 6e1 count as floating point although they are whole, and both are
    // reported as 60.0. The place named at the end is the top-level key, even when the fault is
    // inside a list or map or the record is an array. A fault of the record itself names no place.
    const std::vector<InvalidText> cases = {
        {"negative cooldown", R"({"notification_cooldown_secs": -1})",
         "invalid value: integer `-1`, expected u32 at `notification_cooldown_secs`"},
        {"cooldown above u32", R"({"notification_cooldown_secs": 4294967296})",
         "invalid value: integer `4294967296`, expected u32 at `notification_cooldown_secs`"},
        {"cooldown with a fraction", R"({"notification_cooldown_secs": 60.0})",
         "invalid type: floating point `60.0`, expected u32 at `notification_cooldown_secs`"},
        {"cooldown with an exponent", R"({"notification_cooldown_secs": 6e1})",
         "invalid type: floating point `60.0`, expected u32 at `notification_cooldown_secs`"},
        {"start hour 256", R"({"dnd_start_hour": 256})",
         "invalid value: integer `256`, expected u8 at `dnd_start_hour`"},
        {"null close_to_tray", R"({"close_to_tray": null})",
         "invalid type: null, expected a boolean at `close_to_tray`"},
        {"text for a boolean", R"({"dnd_enabled": "true"})",
         "invalid type: string \"true\", expected a boolean at `dnd_enabled`"},
        {"null silenced_apps", R"({"silenced_apps": null})",
         "invalid type: null, expected a sequence at `silenced_apps`"},
        {"number in a list", R"({"silenced_apps": ["zoom", 3]})",
         "invalid type: integer `3`, expected a string at `silenced_apps`"},
        {"float time", R"({"snoozed_until_ms": {"zoom": 1.5}})",
         "invalid type: floating point `1.5`, expected i64 at `snoozed_until_ms`"},
        {"time above i64", R"({"decline_history_ms": {"zoom": [9223372036854775808]}})",
         "invalid value: integer `9223372036854775808`, expected i64 at `decline_history_ms`"},
        {"list for a map", R"({"auto_record_apps": []})",
         "invalid type: sequence, expected a map at `auto_record_apps`"},
        {"null position", R"({"floating_pill_pos_y": null})",
         "invalid type: null, expected f64 at `floating_pill_pos_y`"},
        {"wrong type in array form", R"([null, 1])",
         "invalid type: integer `1`, expected a boolean at `close_to_tray`"},
        {"a string", R"("prefs")", "invalid type: string \"prefs\", expected struct DesktopPreferences"},
        {"null", "null", "invalid type: null, expected struct DesktopPreferences"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each text goes in twice: directly, to see the reason, and as a file, where the reason is
        // lost and the default record comes back.
        auto read = parse_preferences_text(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.reason);
        ScratchFolder folder;
        write_file(folder / "preferences.json", c.text);
        EXPECT_EQ(load_preferences(folder.path()), default_preferences());
        EXPECT_EQ(read_file(folder / "preferences.json"), c.text) << "a load never changes the file";
    }
}

TEST(PreferencesFileTest, TheTextItselfMustBeCleanJson) {
    // Texts refused for their form, whatever the record in them. A repeated key is refused at any
    // depth, even under a key that would be skipped. In the depth case the object counts as one
    // level and the arrays as 127, which makes 128.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"key given twice", R"({"dnd_enabled": true, "dnd_enabled": false})"},
        {"unknown key given twice", R"({"x": 1, "x": 1})"},
        {"key twice inside a map", R"({"snoozed_until_ms": {"zoom": 1, "zoom": 2}})"},
        {"text after the record", "{} x"},
        {"second record", "{}{}"},
        {"comment", "{} // note"},
        {"not UTF-8", "{\"preferred_mic\": \"\xff\"}"},
        {"128 levels", R"({"x": )" + nested(127) + "}"},
        {"empty", ""},
        {"torn write", R"({"dnd_enabled": tr)"},
        {"number too large for a double", R"({"floating_pill_pos_x": 1e400})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The reason is left unchecked here; what counts is that the text is refused and that
        // loading then gives the defaults.
        EXPECT_FALSE(parse_preferences_text(text));
        ScratchFolder folder;
        write_file(folder / "preferences.json", text);
        EXPECT_EQ(load_preferences(folder.path()), default_preferences());
    }
    // The other side of the limit: 126 arrays inside one object.
    EXPECT_TRUE(parse_preferences_text(R"({"x": )" + nested(126) + "}")) << "127 levels are allowed";
    EXPECT_TRUE(parse_preferences_text(" \t\r\n{} \t\r\n")) << "white space around the record";
    EXPECT_TRUE(parse_preferences_text(R"({"a": {"k": 1}, "b": {"k": 1}})")) << "equal keys in different objects";
}

TEST(PreferencesFileTest, AFolderOrUnreadableNameGivesTheDefaults) {
    ScratchFolder folder;
    // A folder can be found but not read as a file, and that counts as an unusable file, not as an
    // error for the caller.
    fs::create_directory(folder / "preferences.json");
    EXPECT_EQ(load_preferences(folder.path()), default_preferences());
}

TEST(PreferencesFileTest, CommandArgumentsFollowTheSameRules) {
    // The argument is an already parsed nlohmann::json, whose objects sort their keys, so reading
    // an object cannot depend on the order of its keys.
    EXPECT_EQ(read_preferences(nlohmann::json::parse(golden("preferences_full.json"))), full_record());
    EXPECT_EQ(read_preferences(nlohmann::json::object()), missing_keys_record());
    // The same range check and wording as for text from a file.
    EXPECT_EQ(read_preferences(nlohmann::json::parse(R"({"dnd_start_hour": -1})")).error(),
              "invalid value: integer `-1`, expected u8 at `dnd_start_hour`");
    EXPECT_EQ(read_preferences(nlohmann::json(3)).error(),
              "invalid type: integer `3`, expected struct DesktopPreferences");
}

// ---- the save's sound behaviour -------------------------------------------

std::vector<fs::path> kept_copies(const fs::path& folder) {
    // Copies are named with a date and time to the second and, where needed, a number, as in
    // preferences.json.unreadable-20250307_090503-1. The pattern must fit the whole name, so
    // preferences.json itself is not counted.
    std::vector<fs::path> kept;
    for (const auto& name : entries(folder))
        if (std::regex_match(name.string(), std::regex(R"(preferences\.json\.unreadable-\d{8}_\d{6}(-\d+)?)")))
            kept.push_back(folder / name);
    return kept;
}

TEST(PreferencesSaveTest, AFileThatDoesNotReadIsKeptAsideBeforeItIsReplaced) {
    // The first two still hold a user's settings in a form that the reader refuses, which is why a
    // save must not simply overwrite them.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte-order mark", "\xEF\xBB\xBF{\"dnd_enabled\": true}"},
        {"key given twice", R"({"dnd_enabled": true, "dnd_enabled": false})"},
        {"wrong type", R"({"silenced_apps": "zoom"})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        write_file(folder / "preferences.json", text);
        // Loading leaves the bad file where it is; setting it aside is left to the next save.
        EXPECT_EQ(load_preferences(folder.path()), default_preferences());
        EXPECT_TRUE(kept_copies(folder.path()).empty()) << "loading keeps nothing and changes nothing";

        ASSERT_TRUE(save_preferences(folder.path(), full_record()));
        auto kept = kept_copies(folder.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read_file(kept[0]), text) << "the copy holds the old bytes";
        EXPECT_EQ(read_file(folder / "preferences.json"), golden("preferences_full.json"));

        // By now the file is one that save_preferences wrote itself and that reads well, so the
        // number of copies stays at one.
        ASSERT_TRUE(save_preferences(folder.path(), default_preferences()));
        EXPECT_EQ(kept_copies(folder.path()).size(), 1u) << "a good file is replaced without a copy";
    }
}

TEST(PreferencesSaveTest, TwoBadFilesInOneSecondKeepTwoCopies) {
    ScratchFolder folder;
    // Both saves normally fall within the same second and want the same name for their copy. The
    // second must take another name instead of replacing the first copy.
    for (const char* text : {"{1", "{2"}) {
        write_file(folder / "preferences.json", text);
        ASSERT_TRUE(save_preferences(folder.path(), default_preferences()));
    }
    auto kept = kept_copies(folder.path());
    ASSERT_GE(kept.size(), 2u);
    // The texts are compared as a set because the names do not tell which copy came from which
    // file.
    std::set<std::string> texts;
    for (const auto& file : kept) texts.insert(read_file(file));
    EXPECT_EQ(texts, (std::set<std::string>{"{1", "{2"}));
}

TEST(PreferencesSaveTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    ScratchFolder folder;
    fs::create_directory(folder / "dotfiles");
    write_file(folder / "dotfiles/prefs.json", "{}");
    // The link's target is relative, so it has to be resolved from the folder of the link and not
    // from the working folder.
    fs::create_symlink("dotfiles/prefs.json", folder / "preferences.json");
    ASSERT_TRUE(save_preferences(folder.path(), full_record()));
    // Moving a new file over the link itself would leave a plain file here and the target with its
    // old content.
    EXPECT_TRUE(fs::is_symlink(folder / "preferences.json"));
    EXPECT_EQ(read_file(folder / "dotfiles/prefs.json"), golden("preferences_full.json"));
}

TEST(PreferencesSaveTest, AMissingFolderIsNotCreated) {
    ScratchFolder folder;
    // The error is the system's own text, and the folder must still be absent afterwards.
    auto saved = save_preferences(folder / "absent", default_preferences());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(folder / "absent"));
}

TEST(PreferencesSaveTest, TextThatIsNotUtf8FailsWithTheEncodersText) {
    ScratchFolder folder;
    DesktopPreferences bad = default_preferences();
    // A lone \xff is never valid UTF-8, so the record cannot be encoded as JSON.
    bad.preferred_mic = "\xff";
    auto saved = save_preferences(folder.path(), bad);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("invalid UTF-8 byte"), std::string::npos) << saved.error();
    // Neither the file nor a temporary one exists, so a failed encoding leaves nothing behind.
    EXPECT_TRUE(entries(folder.path()).empty());
}

// A record large enough not to fit where the disk is full.
DesktopPreferences large_record() {
    // The 4,000 names with their quotes take about 70,000 bytes. That is more than the whole 64
    // KiB file system and far more than the 4,096-byte limit used below.
    DesktopPreferences p = full_record();
    for (int i = 0; i < 4000; ++i) p.silenced_apps.push_back("application " + std::to_string(i));
    return p;
}

// A 64 KiB tmpfs, when this process may mount one.
class SmallFileSystem {
public:
    // Mounting needs privileges, so a refusal is no error: mounted_ stays false and the test
    // decides what to do.
    SmallFileSystem() {
        fs::create_directory(root_ / "fs");
        mounted_ = ::mount("tmpfs", (root_ / "fs").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
    }
    // This body runs before root_ is destroyed, so the mount is detached before the scratch folder
    // goes. MNT_DETACH works even if something still has a file open there.
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
    }
    // Must be checked before fill(): without the mount, path() is an ordinary folder, and filling
    // it would use up the machine's own disk.
    bool mounted() const { return mounted_; }
    fs::path path() const { return root_ / "fs"; }

    // Fills what is left of the file system.
    void fill() {
        FILE* filler = std::fopen((path() / "filler").c_str(), "wb");
        // A fatal assertion in a helper returns from the helper alone, not from the test that
        // called it.
        ASSERT_NE(filler, nullptr);
        std::string block(4096, 'x');
        // A short write is the sign that no full block fits any more.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
        // A second file takes up what is left, one byte at a time. Each byte is flushed, since a
        // buffered one would seem written and the lack of space would show up late. If even this
        // file cannot be created, there is nothing left to fill.
        FILE* more = std::fopen((path() / "filler2").c_str(), "wb");
        if (more) {
            while (std::fputc('x', more) != EOF && std::fflush(more) == 0) {
            }
            std::fclose(more);
        }
    }

private:
    ScratchFolder root_;
    bool mounted_ = false;
};

TEST(PreferencesSaveTest, AFullDiskFailsTheSaveAndLeavesTheOldFileWhole) {
    SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP()
            << "cannot mount a small tmpfs here (needs root); the file-size limit test covers the write failure";
    // Saved while there is still room, to have an old file that the failing save could damage.
    ASSERT_TRUE(save_preferences(disk.path(), full_record()));
    disk.fill();

    auto saved = save_preferences(disk.path(), large_record());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "No space left on device (os error 28)");
    EXPECT_EQ(read_file(disk.path() / "preferences.json"), golden("preferences_full.json"));
    EXPECT_EQ(load_preferences(disk.path()), full_record());
    // The temporary file must go when the save fails, or it would keep holding space on a disk
    // that has none.
    EXPECT_FALSE(fs::exists(disk.path() / "preferences.json.tmp"));
}

// The same failure without root: a child process whose file-size limit
// cuts the write short.
TEST(PreferencesSaveTest, AWriteCutShortByTheFileSizeLimitLeavesTheOldFileWhole) {
    ScratchFolder folder;
    // Written by this process without a limit; the child alone is held to 4,096 bytes.
    ASSERT_TRUE(save_preferences(folder.path(), full_record()));
    // The child returns its result as text, because the saved value it computes lives in its own
    // memory. The files it leaves behind are checked here in the parent.
    const std::string answer = testing::text_from_child(
        [&] {
            auto saved = save_preferences(folder.path(), large_record());
            return saved ? std::string("saved") : saved.error();
        },
        4096);
    EXPECT_EQ(answer, "File too large (os error 27)");
    EXPECT_EQ(read_file(folder / "preferences.json"), golden("preferences_full.json"));
    // The partly written temporary file is gone, and no copy was set aside, as the old file reads
    // well.
    EXPECT_EQ(entries(folder.path()), std::vector<fs::path>{"preferences.json"});
}

// ---- the data folder ----------------------------------------------------------

TEST(DesktopPreferencesTest, TheDataFolderIsLookedUpAtEachCall) {
    ScratchFolder root;
    // The variable is set while the process is running, so a folder looked up once and remembered
    // would make this test miss its own files.
    testing::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    // Created by hand, since save_preferences does not create a missing folder.
    fs::create_directories(root / "data/vantrel-desktop");
    EXPECT_EQ(load_desktop_preferences(), default_preferences());
    ASSERT_TRUE(save_desktop_preferences(full_record()));
    EXPECT_EQ(read_file(root / "data/vantrel-desktop/preferences.json"), golden("preferences_full.json"));
    EXPECT_EQ(load_desktop_preferences(), full_record());
}

// Only a user without a home has no data folder: a child process runs as a
// user id that has no account (root only).
TEST(DesktopPreferencesTest, WithoutADataFolderTheSaveFailsAndTheLoadReadsTheWorkingFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without an account";
    ScratchFolder root;
    // The child gives up root, so the folder has to be open to others for it to enter and read the
    // file.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    write_file(root / "preferences.json", R"({"dnd_enabled": true})");
    const std::string answer = testing::text_from_child([&] {
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        // The group is changed first, because once the user id is no longer root the process may
        // not change its group. chdir comes last and so also proves that the new user can enter
        // the folder.
        if (::setgid(54321) != 0 || ::setuid(54321) != 0 || ::chdir(root.path().c_str()) != 0) {
            return std::string("cannot become a user without an account");
        }
        auto saved = save_desktop_preferences(default_preferences());
        // dnd_enabled is false in the default record and true in the file above, so this one field
        // tells whether the file in the working folder was read.
        return (saved ? std::string("saved") : saved.error()) + "|" +
               (load_desktop_preferences().dnd_enabled ? "working folder read" : "defaults");
    });
    EXPECT_EQ(answer, "no data dir|working folder read");
}

// ---- names ---------------------------------------------------------------------

TEST(RemoveAppFromListTest, RemovesEveryCaseVariantAndKeepsTheOrderOfTheRest) {
    DesktopPreferences p;
    // Three spellings of zoom in different places, so the test sees every match removed and not
    // just the first, while the others close up in their old order.
    p.silenced_apps = {"Zoom", "Slack", "ZOOM", "zoom.us", "zOoM", "ÉQUIPE", "Teams", "Équipe"};
    remove_app_from_list(p, "zoom");
    EXPECT_EQ(p.silenced_apps, (std::vector<std::string>{"Slack", "zoom.us", "ÉQUIPE", "Teams", "Équipe"}))
        << "an entry that merely contains the name stays";
    // The name is passed already in lower case; the entries of the list are the ones whose case
    // varies.
    remove_app_from_list(p, unicode_lowercase("ÉQUIPE"));
    EXPECT_EQ(p.silenced_apps, (std::vector<std::string>{"Slack", "zoom.us", "Teams"}))
        << "non-ASCII letters are lower-cased too";
}

TEST(UnicodeLowercaseTest, LowerCasesBeyondAscii) {
    // A capital sigma depends on its place: the last letter of the word becomes ς, the others σ.
    EXPECT_EQ(unicode_lowercase("ZOOM Réunion ÆØÅ ΣΊΣΥΦΟΣ"), "zoom réunion æøå σίσυφος");
    EXPECT_EQ(unicode_lowercase("İ"), "i\u0307") << "one letter may become two characters";
    // One invalid byte leaves the whole text unchanged, even its ASCII capitals. The literal is
    // split because A, B and C are hex digits and would otherwise be read as part of the escape.
    EXPECT_EQ(unicode_lowercase("\xff"
                                "ABC"),
              "\xff"
              "ABC")
        << "text that is not UTF-8 is left alone";
}

}  // namespace
}  // namespace vantrel::app
