// The global shortcuts: the key names, the start-up registration, and the
// change of the recording key, over a stand-in of the system's facility.

#include "desktop/global_shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "app/preferences.h"
#include "fake_main_window.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// Gives success as an empty string, so comparing with an expected message also fails when the call
// unexpectedly succeeded.
std::string error_text(const std::expected<void, std::string>& result) { return result ? "" : result.error(); }

// The system's facility: holds a handler per key code; the codes in
// `taken_elsewhere` belong to another program.
class FakeRegistrar final : public ShortcutRegistrar {
public:
    // Key codes such as "KeyK" that register_shortcut refuses. A test may fill it after start-up
    // to make only a later change fail.
    std::set<std::string> taken_elsewhere;
    // The handlers by key code; a code is present exactly while it is registered.
    std::map<std::string, std::function<void()>> held;

    // Refuses a code held elsewhere and also one already held here, so registering twice without
    // releasing in between shows up as an error. The message is built from the key's label, for
    // example "Control+Shift+KeyK is taken", and the tests look for that text inside the longer
    // messages.
    std::expected<void, std::string> register_shortcut(const ShortcutKey& key,
                                                       std::function<void()> on_press) override {
        const std::string code(key.code);
        if (taken_elsewhere.contains(code) || held.contains(code))
            return std::unexpected(shortcut_label(key) + " is taken");
        held.emplace(code, std::move(on_press));
        return {};
    }
    std::expected<void, std::string> unregister_shortcut(const ShortcutKey& key) override {
        // Releasing a key that is not held is an error, so a release of the wrong key does not
        // pass for a success.
        if (held.erase(std::string(key.code)) == 0) return std::unexpected(std::string("not registered"));
        return {};
    }
    // Presses Control+Shift+code; false when nothing holds it.
    bool press(const std::string& code) {
        auto it = held.find(code);
        if (it == held.end()) return false;
        // The handler runs on the calling thread, so its events, window calls and console lines
        // are there to check as soon as press returns.
        it->second();
        return true;
    }
    // A set, so that comparisons do not depend on the order in which the keys were registered.
    std::set<std::string> codes() const {
        std::set<std::string> result;
        for (const auto& [code, handler] : held) result.insert(code);
        return result;
    }
};

TEST(ShortcutKeys, CodeNamesAreMatchedExactly) {
    const std::pair<const char*, const char*> valid[] = {
        {"KeyG", "g"},     {"KeyZ", "z"},      {"Digit5", "5"},     {"F10", "F10"},     {"F24", "F24"},
        {"ArrowUp", "Up"}, {"Minus", "minus"}, {"Numpad7", "KP_7"}, {"Space", "space"},
    };
    for (const auto& [code, keysym] : valid) {
        auto key = parse_key_code(code);
        ASSERT_TRUE(key) << code;
        EXPECT_EQ(key->keysym, keysym) << code;
    }
    // Near misses of valid names: wrong case, a space at either end, a prefix without its letter,
    // and numbers one past the range, such as F25 after the valid F24.
    for (const char* invalid : {"G", "g", "keyg", "KEYG", "KeyG ", " KeyG", "", "F25", "Digit10", "Key"})
        EXPECT_FALSE(parse_key_code(invalid)) << '"' << invalid << '"';
    // The accelerator is built from the keysym and not from the code: KeyT has the keysym "t",
    // which gives "<Control><Shift>t".
    EXPECT_EQ(shortcut_accelerator(*parse_key_code("KeyT")), "<Control><Shift>t");
}

TEST(ShortcutKeys, TheConsoleNamesTheKeysAsALinuxUserPressesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"KeyG", "Ctrl+Shift+G"},          {"Digit5", "Ctrl+Shift+5"},        {"F10", "Ctrl+Shift+F10"},
        {"ArrowUp", "Ctrl+Shift+ArrowUp"}, {"Numpad7", "Ctrl+Shift+Numpad7"},
    };
    // The console text keeps the code's own name for keys other than letters and digits, so
    // ArrowUp stays "ArrowUp" here although its keysym is "Up".
    for (const auto& [code, text] : cases) EXPECT_EQ(shortcut_keys_text(*parse_key_code(code)), text) << code;
}

// Start-up and key changes against FakeRegistrar, with preferences in a scratch folder. A test
// that stores no key gets the default, KeyG.
class GlobalShortcuts : public ::testing::Test {
protected:
    void SetUp() override { install_event_sink(events); }
    // The sink is installed through a free function and so lives outside the fixture; it is taken
    // out again to keep one test's recorder from receiving the events of the next.
    void TearDown() override { install_event_sink(nullptr); }

    void store_recording_key(const std::string& key) {
        auto preferences = app::default_preferences();
        preferences.recording_shortcut_key = key;
        // A failed ASSERT in a helper leaves only the helper: the test is marked as failed but
        // goes on with the preferences as they were.
        ASSERT_TRUE(app::save_preferences(folder.path(), preferences));
    }
    std::string stored_recording_key() { return app::load_preferences(folder.path()).recording_shortcut_key; }

    testing::ScratchFolder folder;
    std::shared_ptr<testing::EventRecorder> events = std::make_shared<testing::EventRecorder>();
    testing::FakeMainWindow window;
    FakeRegistrar system;
    // Declared after system and window, which it is built from, so it is also destroyed before
    // them.
    ShortcutLayer layer{system, window};
};

TEST_F(GlobalShortcuts, StartUpTakesTheStoredKeyThenTHAndQ) {
    store_recording_key("KeyR");
    ::testing::internal::CaptureStdout();
    const StartupShortcuts outcome = register_startup_shortcuts(layer, folder.path());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(outcome.recording && outcome.pause && outcome.show_hide && outcome.force_quit);
    EXPECT_TRUE(outcome.conflicts.empty());
    // The stored KeyR takes the place of the default KeyG; the other three codes are fixed.
    EXPECT_EQ(system.codes(), (std::set<std::string>{"KeyR", "KeyT", "KeyH", "KeyQ"}));
    // The force-quit line comes first and stands apart from the line that names the other three.
    EXPECT_EQ(printed,
              "✅ Raccourci force-quit Ctrl+Shift+Q enregistré\n"
              "✅ Raccourcis globaux enregistrés (Ctrl+Shift+R record / T pause / H show-hide)\n");

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(system.press("KeyR"));
    ASSERT_TRUE(system.press("KeyT"));
    ASSERT_TRUE(system.press("KeyH"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[SHORTCUT] Ctrl+Shift+R → toggle recording\n"
              "[SHORTCUT] Ctrl+Shift+T → toggle pause\n"
              "[SHORTCUT] Ctrl+Shift+H → show/hide\n");
    // Only recording and pause are passed on as events, with a null payload. H and Q act on the
    // window directly and therefore appear in window.calls instead.
    EXPECT_EQ(events->take(),
              (Events{{"global-shortcut-toggle-recording", "null"}, {"global-shortcut-toggle-pause", "null"}}));
    EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
    ASSERT_TRUE(system.press("KeyQ"));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "quit 0"}));
}

TEST_F(GlobalShortcuts, StartUpFallsBackToGForAKeyThatNamesNoCodeOrNoFile) {
    // "G" is a letter and not a key code, so parse_key_code refuses it and start-up takes KeyG
    // instead of going without a recording key.
    store_recording_key("G");
    (void)register_startup_shortcuts(layer, folder.path());
    EXPECT_TRUE(system.codes().contains("KeyG"));
}

// Runs start-up once per set of taken keys. Each case checks the outcome flags, the console lines,
// the conflict event and that the shortcuts still held do their work.
TEST_F(GlobalShortcuts, ACombinationTakenElsewhereCostsOnlyItsOwnShortcutAndIsReported) {
    struct Case {
        const char* name;
        std::set<std::string> taken;
        std::set<std::string> held;
        std::vector<std::string> failures;   // the failure lines' texts, in order
        std::vector<std::string> conflicts;  // the labels, in order
        std::string printed;                 // the console's names of them
    };
    // The conflict labels passed on to the page say Cmd, while the console's list of the same keys
    // says Ctrl, so each case spells out both.
    const Case cases[] = {
        {"record",
         {"KeyG"},
         {"KeyT", "KeyH", "KeyQ"},
         {"Control+Shift+KeyG is taken"},
         {"Cmd+Shift+G (record)"},
         "Ctrl+Shift+G (record)"},
        {"pause",
         {"KeyT"},
         {"KeyG", "KeyH", "KeyQ"},
         {"Control+Shift+KeyT is taken"},
         {"Cmd+Shift+T (pause)"},
         "Ctrl+Shift+T (pause)"},
        {"pause and show",
         {"KeyT", "KeyH"},
         {"KeyG", "KeyQ"},
         {"Control+Shift+KeyT is taken", "Control+Shift+KeyH is taken"},
         {"Cmd+Shift+T (pause)", "Cmd+Shift+H (show)"},
         "Ctrl+Shift+T (pause), Ctrl+Shift+H (show)"},
        {"all three",
         {"KeyG", "KeyT", "KeyH"},
         {"KeyQ"},
         {"Control+Shift+KeyG is taken", "Control+Shift+KeyT is taken", "Control+Shift+KeyH is taken"},
         {"Cmd+Shift+G (record)", "Cmd+Shift+T (pause)", "Cmd+Shift+H (show)"},
         "Ctrl+Shift+G (record), Ctrl+Shift+T (pause), Ctrl+Shift+H (show)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistrar facility;
        facility.taken_elsewhere = c.taken;
        // Drops the events that the previous case left in the shared recorder.
        events->take();
        std::string printed;
        {
            // A fresh layer and registrar for each case, so no key registered in one case is still
            // remembered in the next. The window and the events are shared.
            ShortcutLayer own_layer{facility, window};
            ::testing::internal::CaptureStderr();
            const StartupShortcuts outcome = register_startup_shortcuts(own_layer, folder.path());
            printed = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(outcome.recording, !c.taken.contains("KeyG"));
            EXPECT_EQ(outcome.pause, !c.taken.contains("KeyT"));
            EXPECT_EQ(outcome.show_hide, !c.taken.contains("KeyH"));
            EXPECT_TRUE(outcome.force_quit);
            EXPECT_EQ(outcome.conflicts, c.conflicts);
            EXPECT_EQ(facility.codes(), c.held);

            // The others work.
            for (const std::string& code : c.held) {
                // Pressing Q would add "quit 0" to the shared window's calls, which are compared
                // as a whole after the loop.
                if (code == "KeyQ") continue;
                EXPECT_TRUE(facility.press(code)) << code;
            }
        }
        std::string expected;
        for (const auto& failure : c.failures)
            expected += "⚠️ Raccourcis globaux: échec d'enregistrement: " + failure + "\n";
        expected += "⚠️  Raccourcis en conflit (déjà pris par un autre process) : " + c.printed + "\n";
        EXPECT_EQ(printed, expected);

        // The conflict event comes first because it is sent during registration, before any key is
        // pressed. Its payload is a JSON array of the labels, for example ["Cmd+Shift+T (pause)"].
        // The presses follow in the set's order, G before T, which fixes the order of the other
        // two.
        Events wanted{{"global-shortcuts-conflict", nlohmann::json(c.conflicts).dump()}};
        if (c.held.contains("KeyG")) wanted.emplace_back("global-shortcut-toggle-recording", "null");
        if (c.held.contains("KeyT")) wanted.emplace_back("global-shortcut-toggle-pause", "null");
        EXPECT_EQ(events->take(), wanted);
    }
    // The window is shared by the four cases and H is held in only two of them, "record" and
    // "pause": the first press hides the window, the second shows it again.
    EXPECT_EQ(window.calls, std::vector<std::string>({"hide", "show"})) << "H shows and hides where it is held";
}

TEST_F(GlobalShortcuts, AnInvalidKeyIsRefusedAndChangesNothing) {
    (void)register_startup_shortcuts(layer, folder.path());
    auto changed = set_recording_shortcut(layer, "G", folder.path());
    // The message names the refused text itself. The refusal comes before the old key is released
    // or the file is written, as the next two checks show.
    EXPECT_EQ(error_text(changed), "touche invalide: G");
    EXPECT_TRUE(system.codes().contains("KeyG"));
    EXPECT_EQ(stored_recording_key(), "KeyG");
}

TEST_F(GlobalShortcuts, ANewKeyReplacesTheRegisteredOneAndIsStored) {
    (void)register_startup_shortcuts(layer, folder.path());
    ASSERT_TRUE(set_recording_shortcut(layer, "KeyK", folder.path()));
    // KeyG is gone: the old recording key is released and not just joined by the new one.
    EXPECT_EQ(system.codes(), (std::set<std::string>{"KeyK", "KeyT", "KeyH", "KeyQ"}));
    EXPECT_EQ(stored_recording_key(), "KeyK");

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(system.press("KeyK"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the chosen shortcut prints nothing";
    EXPECT_EQ(events->take(), (Events{{"global-shortcut-toggle-recording", "null"}}));

    // The same key again: taken again, now with the silent handler too.
    ASSERT_TRUE(set_recording_shortcut(layer, "KeyK", folder.path()));
    // FakeRegistrar refuses a code it still holds, so taking KeyK again can succeed only if the
    // earlier registration is released first.
    EXPECT_TRUE(system.codes().contains("KeyK"));
}

TEST_F(GlobalShortcuts, AKeyTakenElsewhereKeepsTheOldShortcut) {
    (void)register_startup_shortcuts(layer, folder.path());
    // Set only after start-up, so the four start-up keys are registered and the change alone meets
    // the conflict.
    system.taken_elsewhere = {"KeyK"};
    auto changed = set_recording_shortcut(layer, "KeyK", folder.path());
    EXPECT_EQ(error_text(changed), "enregistrement raccourci échoué: Control+Shift+KeyK is taken");
    // The file is written only once the new key is registered, so a refused key leaves the stored
    // one alone.
    EXPECT_EQ(stored_recording_key(), "KeyG");

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(system.press("KeyG")) << "the old recording shortcut is registered again";
    // The printed line shows that KeyG has its start-up handler again; the handler of a chosen key
    // prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SHORTCUT] Ctrl+Shift+G → toggle recording\n");
}

TEST_F(GlobalShortcuts, AKeyThisProgramHoldsForAnotherShortcutIsRefused) {
    (void)register_startup_shortcuts(layer, folder.path());
    auto changed = set_recording_shortcut(layer, "KeyT", folder.path());
    // The wording differs from FakeRegistrar's "is taken": the program's own keys are checked
    // apart from the system's answer, so the user is not told that another program has the key.
    EXPECT_EQ(error_text(changed),
              "enregistrement raccourci échoué: Control+Shift+KeyT is already registered by this program");
    EXPECT_TRUE(system.codes().contains("KeyG"));
    events->take();
    ASSERT_TRUE(system.press("KeyT"));
    EXPECT_EQ(events->take(), (Events{{"global-shortcut-toggle-pause", "null"}})) << "T still pauses";
}

TEST_F(GlobalShortcuts, TheChangeReplacesWhatIsRegisteredNotWhatTheFileSaysNow) {
    (void)register_startup_shortcuts(layer, folder.path());  // KeyG
    store_recording_key("KeyR");                             // edited since
    ASSERT_TRUE(set_recording_shortcut(layer, "KeyK", folder.path()));
    // The layer goes by the key it registered itself. Going by the file, it would try to release
    // KeyR, which nobody holds, and KeyG would stay registered beside KeyK.
    EXPECT_EQ(system.codes(), (std::set<std::string>{"KeyK", "KeyT", "KeyH", "KeyQ"})) << "no stale Control+Shift+G";
}

TEST_F(GlobalShortcuts, WithoutADataFolderOrWithAFailedSave) {
    (void)register_startup_shortcuts(layer, folder.path());
    // The missing folder is noticed before any key is touched, so KeyG stays registered.
    EXPECT_EQ(error_text(set_recording_shortcut(layer, "KeyK", std::nullopt)), "no data dir");
    EXPECT_TRUE(system.codes().contains("KeyG"));

    // Here the folder is named but does not exist, so the failure comes only at the save, after
    // KeyK was registered. The caller gets an error although the shortcut has changed.
    auto failed = set_recording_shortcut(layer, "KeyK", folder.path() / "missing");
    EXPECT_FALSE(failed) << "the save into a missing folder fails";
    EXPECT_TRUE(system.codes().contains("KeyK")) << "the new shortcut stays for this run";
}

}  // namespace
}  // namespace vantrel::desktop
