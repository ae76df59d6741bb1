// get_desktop_preferences and set_desktop_preferences through the real harness.

#include <sys/mount.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/harness_process.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the expected record from the source tree. One test compares it with the saved file byte
// for byte, so even its spacing matters.
std::string golden(const std::string& name) {
    return read_file(fs::path(VANTREL_SOURCE_DIR) / "tests/app/golden" / name);
}

class PreferencesCommandsTest : public ::testing::Test {
protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"XDG_DATA_HOME", (root_ / "data").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}};
    }
    fs::path file() const { return root_ / "data/vantrel-desktop/preferences.json"; }

    ScratchFolder root_;
};

TEST_F(PreferencesCommandsTest, AFreshSystemGetsTheDefaultRecordWithAllNineteenKeys) {
    HarnessProcess harness(env());
    auto reply = harness.call("get_desktop_preferences");
    ASSERT_TRUE(reply.contains("ok")) << reply;
    EXPECT_EQ(reply["ok"], json::parse(golden("preferences_default.json")));
    EXPECT_EQ(reply["ok"].size(), 19u);
    int nulls = 0;
    // Adds 1 for each null value. Optional settings without a value are therefore present as null
    // and not left out: 5 nulls and 14 other values make the 19 keys.
    for (const auto& [key, value] : reply["ok"].items()) nulls += value.is_null();
    EXPECT_EQ(nulls, 5);
    EXPECT_FALSE(fs::exists(file())) << "nothing writes the file before a save";
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(PreferencesCommandsTest, TheSavedRecordIsTheFileAndTheNextReply) {
    HarnessProcess harness(env());
    const json full = json::parse(golden("preferences_full.json"));
    EXPECT_EQ(harness.call("set_desktop_preferences", {{"preferences", full}}), (json{{"ok", nullptr}}));
    // The file is compared as bytes, while the reply below is compared as parsed JSON, where
    // layout and key order play no part.
    EXPECT_EQ(read_file(file()), golden("preferences_full.json"));
    // Only the owner may read or write the file.
    EXPECT_EQ(permission_bits(file()), 0600);
    EXPECT_EQ(harness.call("get_desktop_preferences")["ok"], full);

    // The array form; the keys after it take their "missing key" values.
    EXPECT_EQ(harness.call("set_desktop_preferences", {{"preferences", json::array({nullptr, false, true})}}),
              (json{{"ok", nullptr}}));
    auto reply = harness.call("get_desktop_preferences")["ok"];
    // Array elements fill the keys by position: null goes to the first key, false to close_to_tray
    // and true to floating_pill_enabled. silenced_apps lies beyond the third element and becomes
    // an empty list.
    EXPECT_EQ(reply["close_to_tray"], false);
    EXPECT_EQ(reply["floating_pill_enabled"], true);
    EXPECT_EQ(reply["silenced_apps"], json::array());
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(PreferencesCommandsTest, AnInvalidRecordIsRejectedAndNothingIsWritten) {
    struct Case {
        json preferences;
        std::string reason;
    };
    // Each case breaks one rule: -1 does not fit an unsigned type, 256 is one above the u8 maximum
    // of 255, null is not a boolean, the array has 20 elements for 19 keys, and a string is not a
    // record at all. The message names a key only when a single field is at fault.
    const std::vector<Case> cases = {
        {{{"notification_cooldown_secs", -1}},
         "invalid value: integer `-1`, expected u32 at `notification_cooldown_secs`"},
        {{{"dnd_start_hour", 256}}, "invalid value: integer `256`, expected u8 at `dnd_start_hour`"},
        {{{"close_to_tray", nullptr}}, "invalid type: null, expected a boolean at `close_to_tray`"},
        {json::array({nullptr,        true,
                      true,           60,
                      false,          nullptr,
                      nullptr,        nullptr,
                      json::array(),  json::object(),
                      json::object(), json::object(),
                      true,           0.5,
                      0.93,           "KeyG",
                      false,          nullptr,
                      true,           true}),
         "invalid length 20, expected fewer elements in array"},
        {"prefs", "invalid type: string \"prefs\", expected struct DesktopPreferences"},
    };
    HarnessProcess harness(env());
    for (const auto& c : cases) {
        EXPECT_EQ(harness.call("set_desktop_preferences", {{"preferences", c.preferences}}),
                  (json{{"err", "invalid args `preferences` for command `set_desktop_preferences`: " + c.reason}}))
            << c.preferences;
    }
    EXPECT_EQ(harness.call("set_desktop_preferences", json::object())["err"],
              "invalid args `preferences` for command `set_desktop_preferences`: command set_desktop_preferences "
              "missing required key preferences");
    EXPECT_EQ(harness.finish(), 0);
    // Checked after the harness has finished, so a write made late would be caught as well.
    EXPECT_FALSE(fs::exists(file()));
}

// The reply is the file's record in the file's key order, as the page receives it.
TEST_F(PreferencesCommandsTest, TheReplyKeepsTheKeyOrderOfTheFile) {
    // ordered_json keeps the keys in the order of the text, whereas plain json sorts them and
    // would hide a difference in order.
    auto compact = [](const std::string& text) { return nlohmann::ordered_json::parse(text).dump(); };
    HarnessProcess harness(env());
    // Compared as raw text, since parsing the reply would lose the order under test.
    EXPECT_EQ(harness.call_text("get_desktop_preferences"),
              "{\"ok\":" + compact(golden("preferences_default.json")) + "}");
    const json full = json::parse(golden("preferences_full.json"));
    // The request is built from plain json and so carries its keys sorted by name. The reply still
    // follows the file's order, which shows that it is not copied from the request.
    ASSERT_EQ(harness.call("set_desktop_preferences", {{"preferences", full}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.call_text("get_desktop_preferences"),
              "{\"ok\":" + compact(golden("preferences_full.json")) + "}");
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(PreferencesCommandsTest, ADamagedFileReadsAsDefaultsAndIsKeptAsideByTheNextSave) {
    fs::create_directories(file().parent_path());
    // Starts with a UTF-8 byte order mark and repeats a key; the record is expected to be refused
    // as a whole, not read in part.
    const std::string damaged = "\xEF\xBB\xBF{\"dnd_enabled\": true, \"dnd_enabled\": false}";
    write_file(file(), damaged);
    HarnessProcess harness(env());
    EXPECT_EQ(harness.call("get_desktop_preferences")["ok"], json::parse(golden("preferences_default.json")));
    // Reading alone leaves the damaged file as it was; only the save that follows moves it aside.
    EXPECT_EQ(read_file(file()), damaged);
    // An empty object is a valid record in which every key takes its missing-key value.
    EXPECT_EQ(harness.call("set_desktop_preferences", {{"preferences", json::object()}}), (json{{"ok", nullptr}}));
    EXPECT_EQ(harness.finish(), 0);

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().starts_with("preferences.json.unreadable-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    // The copy keeps the exact bytes, including the mark at the start, so nothing the user had is
    // lost.
    EXPECT_EQ(read_file(kept[0]), damaged);
    EXPECT_NE(harness.standard_error().find("[PREFS] ⚠️ preferences.json illisible : conservé sous " +
                                            kept[0].filename().string()),
              std::string::npos)
        << harness.standard_error();
}

TEST_F(PreferencesCommandsTest, OnAFullDiskTheSaveIsRejectedWithTheSystemsTextAndTheOldRecordStays) {
    fs::create_directory(root_ / "small");
    // A separate 64 KiB file system can be filled without touching the real disk. Mounting needs
    // privileges, so the test is skipped where they are missing.
    if (::mount("tmpfs", (root_ / "small").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); the file-size limit test of the save covers it";
    // Unmounts on every way out of the test, including a failed ASSERT. It is declared before the
    // harness and so runs after the harness is destroyed, but before the fixture removes the
    // scratch folder. MNT_DETACH works even if something still uses the mount.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{root_ / "small"};

    HarnessProcess harness(
        {{"XDG_DATA_HOME", (root_ / "small").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}});
    const json full = json::parse(golden("preferences_full.json"));
    ASSERT_EQ(harness.call("set_desktop_preferences", {{"preferences", full}}), (json{{"ok", nullptr}}));

    // Fills what is left after the first save. Flushing each byte brings the write error out at
    // once instead of leaving it in the buffer, and that error ends the loop.
    FILE* filler = std::fopen((root_ / "small/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    while (std::fputc('x', filler) != EOF && std::fflush(filler) == 0) {
    }
    std::fclose(filler);

    json larger = full;
    // The 4000 names take 62,890 characters, and with quotes and commas about 75,000 bytes, more
    // than the whole 65,536-byte file system. The save could not fit even without the filler.
    for (int i = 0; i < 4000; ++i) larger["silenced_apps"].push_back("application " + std::to_string(i));
    EXPECT_EQ(harness.call("set_desktop_preferences", {{"preferences", larger}}),
              (json{{"err", "No space left on device (os error 28)"}}));
    // The failed save changed neither the record the harness returns nor, as the last check shows,
    // the bytes of the file.
    EXPECT_EQ(harness.call("get_desktop_preferences")["ok"], full);
    EXPECT_EQ(harness.finish(), 0);
    EXPECT_EQ(read_file(root_ / "small/vantrel-desktop/preferences.json"), golden("preferences_full.json"));
}

}  // namespace
}  // namespace vantrel::testing
